// The beacon decoder.
#include "core/decoder.h"

#include <string_view>

#include "core/byte_fields.h"
#include "core/text.h"

namespace zephyra {

namespace {

double readChannel(const FrameBufferBytes& buffer, const ChannelInfo& channel) {
    switch (channel.kind) {
        case FieldKind::U32:
            return ReadU32BE(buffer, channel.offset);
        case FieldKind::U16:
            return ReadU16BE(buffer, channel.offset);
        case FieldKind::S16:
            return ReadS16BE(buffer, channel.offset);
    }
    return 0;
}

/// The record of the beacon in the frame buffer: reception time, on-board clock, nine values.
void decodeInto(const CoreContext& core, TelemetryRecord& record) {
    const TelemetryState& s = core.state;
    record.RxTime = s.RxTimeText;
    record.ObcTime.clear();
    if (const auto date = UnixSecondsToDate(ReadU32BE(s.FrameBuffer, kObcClockOffset))) {
        AppendDateTimeText(record.ObcTime, core.regional, *date);
    }
    for (int i = 0; i < kChannelCount; ++i) {
        const ChannelInfo& channel = ChannelTable[static_cast<std::size_t>(i)];
        const auto raw = static_cast<std::int64_t>(readChannel(s.FrameBuffer, channel));
        // Written into the record's own text, which keeps its capacity from one beacon to the
        // next.
        std::string& value = record.Values[static_cast<std::size_t>(i)];
        value.clear();
        AppendChannelValueText(value, core.regional, raw, channel.tenths);
    }
}

}  // namespace

double ChannelValue(const FrameBufferBytes& buffer, int channel) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
    const double raw = readChannel(buffer, info);
    return info.tenths ? raw / 10.0 : raw;
}

void LogReceptionLine(const CoreContext& core, std::string& scratch) {
    const TelemetryState& s = core.state;
    scratch.assign(s.RxTimeText);
    scratch += " | ";
    scratch += s.FrameHexText;
    scratch += "\r\n";
    core.window.appendFrameLogLine(scratch);
}

void LogReceptionLine(const CoreContext& core) {
    std::string line;
    line.reserve(core.state.RxTimeText.size() + core.state.FrameHexText.size() + 5);
    LogReceptionLine(core, line);
}

void DecodeBeacon(const CoreContext& core) {
    TelemetryState& s = core.state;

    // The name field, blanks (only) trimmed at both ends, must read exactly ZEPHYRA-5.
    const auto* first = reinterpret_cast<const char*>(s.FrameBuffer.data() + kNameOffset);
    const std::string_view name = TrimBlanks(std::string_view(first, kNameLength));
    if (name != kSatelliteName) {
        return;
    }
    if (core.sink != nullptr) {
        TelemetryRecord& record = core.sink->scratchRecord();
        decodeInto(core, record);
        core.sink->takeRecord(record);
        return;
    }
    core.window.setNameLabel(name);

    if (s.RecordCount >= kStoreSize) {
        // A full store keeps its records; the scroll range is confirmed and the beacon counted
        // as one that did not fit.
        ++s.BeaconsNotStored;
        core.window.setScrollMaximum(s.RecordCount);
        return;
    }
    ++s.RecordCount;
    core.window.setScrollMaximum(s.RecordCount);
    LogReceptionLine(core);

    decodeInto(core, s.RecordStore[s.RecordCount]);
}

}  // namespace zephyra
