// Decoding a ZEPHYRA-5 beacon: the frame's bytes become numbers (the on-board clock and the nine
// raw channel values); their texts are made where they are shown or written. DecodeBeacon is
// the window's store taking a beacon from the frame buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/byte_fields.h"
#include "core/channel_table.h"
#include "core/frame.h"
#include "core/regional.h"
#include "core/telemetry_state.h"
#include "core/window_port.h"

namespace zephyra {

/// One decoded beacon, as numbers.
struct Beacon {
    /// The on-board computer's clock: seconds since 1970-01-01 00:00:00.
    std::uint32_t obcClock = 0;
    /// The raw field of each channel of the ChannelTable, read at its width and signedness.
    std::array<std::int64_t, kChannelCount> raw{};

    friend bool operator==(const Beacon&, const Beacon&) = default;
};

/// The beacon at frame-buffer indices 5..43 of `frame` when its name field, blanks (only)
/// trimmed at both ends, reads exactly "ZEPHYRA-5"; no value otherwise.
std::optional<Beacon> DecodeBeaconNumbers(FrameBufferView frame);

/// The same for a frame of a source: only a data frame of beacon length is decoded.
std::optional<Beacon> DecodeBeaconNumbers(const FrameValue& frame);

/// The value of `channel` (0..8) in the channel's unit: `raw`, divided by ten for a channel that
/// counts tenths.
double ChannelUnitValue(int channel, std::int64_t raw);

/// Appends the on-board clock's date-time text; nothing where the clock lies beyond the date
/// conversion's range.
void AppendObcTimeText(std::string& out, const RegionalFormats& regional, std::uint32_t obcClock);

/// Fills `record` with the texts of `beacon` received at `rxTime`, keeping the capacity of its
/// texts.
void FillRecord(TelemetryRecord& record, const Beacon& beacon, std::string_view rxTime,
                const RegionalFormats& regional);

/// What takes decoded beacons, each with its reception time: the batch's rows, the history's
/// points.
class BeaconSink {
public:
    virtual ~BeaconSink() = default;
    virtual void takeBeacon(const Beacon& beacon, const ReceptionTime& time) = 0;
};

/// A frame sink that decodes the beacons among the frames and hands them to a beacon sink.
class BeaconDecoder final : public FrameSink {
public:
    explicit BeaconDecoder(BeaconSink& sink) : m_sink(sink) {}
    void takeFrame(const FrameValue& frame) override;

private:
    BeaconSink& m_sink;
};

/// What the window's store works on: the shared state, the window's door and the regional
/// formats of the texts it keeps.
struct CoreContext {
    TelemetryState& state;
    WindowPort& window;
    const RegionalFormats& regional;
};

/// What became of a frame that DecodeBeacon looked at.
enum class DecodeOutcome : std::uint8_t {
    NotBeacon,  ///< the name field did not read ZEPHYRA-5
    Stored,     ///< counted and stored as record RecordCount
    NotStored,  ///< recognised, but the store was full
};

/// Decodes the beacon in the frame buffer when its name field reads "ZEPHYRA-5": counts it,
/// sets the scroll maximum, logs it and stores its record. A full store keeps its records and
/// counts the beacon in BeaconsNotStored.
DecodeOutcome DecodeBeacon(const CoreContext& core);

/// Appends the line "<RxTimeText> | <FrameHexText>" CR LF to the frame log.
void LogReceptionLine(const CoreContext& core);
/// The same, building the line in `scratch`, whose capacity a caller that logs every frame of
/// a file keeps from one line to the next.
void LogReceptionLine(const CoreContext& core, std::string& scratch);

}  // namespace zephyra
