// The beacon decoder: bytes to numbers, numbers to a record's texts, and the store's door.
#include "core/decoder.h"

#include <utility>

#include "core/text.h"

namespace zephyra {

namespace {

/// The last frame-buffer index a beacon's fields reach.
constexpr std::size_t kBeaconEnd = 44;

template <FieldKind Kind>
[[gnu::always_inline]] inline double readField(FrameBufferView frame, std::int16_t offset) {
    if constexpr (Kind == FieldKind::U32) {
        return ReadU32BE(frame, offset);
    } else if constexpr (Kind == FieldKind::U16) {
        return ReadU16BE(frame, offset);
    } else {
        return ReadS16BE(frame, offset);
    }
}

/// Every channel's raw field with the reader of its ChannelTable row, chosen while compiling.
template <std::size_t... Channel>
void readChannels(FrameBufferView frame, std::array<std::int64_t, kChannelCount>& raw,
                  std::index_sequence<Channel...>) {
    ((raw[Channel] = static_cast<std::int64_t>(
          readField<ChannelTable[Channel].kind>(frame, ChannelTable[Channel].offset))),
     ...);
}

}  // namespace

std::optional<Beacon> DecodeBeaconNumbers(FrameBufferView frame) {
    if (frame.first > static_cast<std::size_t>(kNameOffset) ||
        frame.first + frame.bytes.size() < kBeaconEnd) {
        return std::nullopt;
    }
    // The name field, blanks (only) trimmed at both ends, must read exactly ZEPHYRA-5.
    const auto* name =
        reinterpret_cast<const char*>(frame.bytes.data() + kNameOffset - frame.first);
    if (TrimBlanks(std::string_view(name, kNameLength)) != kSatelliteName) {
        return std::nullopt;
    }
    Beacon beacon;
    beacon.obcClock = static_cast<std::uint32_t>(ReadU32BE(frame, kObcClockOffset));
    readChannels(frame, beacon.raw, std::make_index_sequence<kChannelCount>());
    return beacon;
}

std::optional<Beacon> DecodeBeaconNumbers(const FrameValue& frame) {
    if (!HasBeaconLength(frame)) {
        return std::nullopt;
    }
    return DecodeBeaconNumbers(FrameBufferView(frame.bytes, frame.bufferIndex));
}

double ChannelUnitValue(int channel, std::int64_t raw) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
    return info.tenths ? static_cast<double>(raw) / 10.0 : static_cast<double>(raw);
}

void AppendObcTimeText(std::string& out, const RegionalFormats& regional, std::uint32_t obcClock) {
    if (const auto date = UnixSecondsToDate(obcClock)) {
        AppendDateTimeText(out, regional, *date);
    }
}

void FillRecord(TelemetryRecord& record, const Beacon& beacon, std::string_view rxTime,
                const RegionalFormats& regional) {
    record.RxTime.assign(rxTime);
    record.ObcTime.clear();
    AppendObcTimeText(record.ObcTime, regional, beacon.obcClock);
    for (std::size_t c = 0; c < beacon.raw.size(); ++c) {
        // Written into the record's own text, which keeps its capacity from one beacon to the
        // next.
        std::string& value = record.Values[c];
        value.clear();
        AppendChannelValueText(value, regional, beacon.raw[c], ChannelTable[c].tenths);
    }
}

void BeaconDecoder::takeFrame(const FrameValue& frame) {
    if (const std::optional<Beacon> beacon = DecodeBeaconNumbers(frame)) {
        m_sink.takeBeacon(*beacon, frame.time);
    }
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

DecodeOutcome DecodeBeacon(const CoreContext& core) {
    TelemetryState& s = core.state;
    const std::optional<Beacon> beacon = DecodeBeaconNumbers(s.FrameBuffer);
    if (!beacon) {
        return DecodeOutcome::NotBeacon;
    }
    core.window.setNameLabel(kSatelliteName);

    if (s.RecordCount >= kStoreSize) {
        // A full store keeps its records; the scroll range is confirmed and the beacon counted
        // as one that did not fit.
        ++s.BeaconsNotStored;
        core.window.setScrollMaximum(s.RecordCount);
        return DecodeOutcome::NotStored;
    }
    ++s.RecordCount;
    core.window.setScrollMaximum(s.RecordCount);
    LogReceptionLine(core);
    FillRecord(s.RecordStore[s.RecordCount], *beacon, s.RxTimeText, core.regional);
    return DecodeOutcome::Stored;
}

}  // namespace zephyra
