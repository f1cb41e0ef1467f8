// The process-wide telemetry state: frame buffer, record store and the texts that the frame
// sources, the decoder and the window share. The program creates one and passes it around.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/channel_table.h"
#include "core/frame_log.h"

namespace zephyra {

inline constexpr int kFrameBufferSize = 256;
inline constexpr int kStoreSize = 1000;

using FrameBufferBytes = std::array<std::uint8_t, kFrameBufferSize>;

/// One decoded beacon. Texts that were never written are empty.
struct TelemetryRecord {
    std::array<std::string, kChannelCount> Values;
    std::string ObcTime;
    std::string RxTime;
};

/// The record store: slots 1..1000, created whole; there is no record 0.
class RecordStoreSlots {
public:
    RecordStoreSlots() : m_slots(kStoreSize + 1) {}

    static bool isSlot(int number) { return number >= 1 && number <= kStoreSize; }
    /// The record in slot `number`, 1..1000. Callers check the range with isSlot().
    TelemetryRecord& operator[](int number) { return m_slots[static_cast<std::size_t>(number)]; }
    const TelemetryRecord& operator[](int number) const {
        return m_slots[static_cast<std::size_t>(number)];
    }

private:
    std::vector<TelemetryRecord> m_slots;  // index 0 is never used
};

struct TelemetryState {
    FrameBufferBytes FrameBuffer{};
    RecordStoreSlots RecordStore;
    std::int32_t RecordCount = 0;  ///< 0..1000, records 1..RecordCount are valid
    std::string RxTimeText;        ///< reception time the next decoded record receives
    std::string FrameHexText;      ///< hex text of the current frame's payload
    FrameLogText FrameLog;         ///< the hidden frame-log box: its newest lines, in CR LF
    std::int32_t SelectedChannel = 0;
    std::string CurrentFilePath;
    /// Every file the current open command has opened, in order; reports and pictures never
    /// replace one of them.
    std::vector<std::string> OpenedFiles;
    /// The daily log the live client writes to; empty before its first frame.
    std::string DailyLogPath;
    std::string ImagePath;
    /// A screenshot folder the program may make when the first picture goes there (the
    /// installed program's own screenshot folder); empty when the folder must exist already.
    std::string CreatableImageFolder;
    /// Beacons recognised since the last reset that found the store full.
    std::int64_t BeaconsNotStored = 0;

    /// True when `path` names one of the files a report or a picture must never replace: a file
    /// of the current open command or the daily log (same file by device and inode).
    bool namesInputFile(const std::string& path) const;

    /// Resets the store: the count goes back to 0, the old texts stay in their slots.
    void resetStore() {
        RecordCount = 0;
        BeaconsNotStored = 0;
    }
};

}  // namespace zephyra
