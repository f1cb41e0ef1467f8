// JSON objects and InfluxDB lines of decoded beacons.
#include "core/beacon_export.h"

#include <limits>

#include "core/byte_fields.h"
#include "core/clock.h"
#include "core/text.h"

namespace zephyra {

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

/// Appends a raw value in its unit: a channel that counts tenths as "-12.5", "2.0".
void appendChannelValue(std::string& out, int channel, std::int64_t raw) {
    // A channel without tenths is written as its plain integer.
    if (!ChannelTable[static_cast<std::size_t>(channel)].tenths) {
        AppendDecimal(out, raw);
        return;
    }
    // The magnitude is taken in unsigned arithmetic so that even the most negative raw value
    // negates without overflow.
    const std::uint64_t magnitude =
        raw < 0 ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    // The sign is written apart from the digits because magnitude / 10 is 0 below ten tenths: raw
    // -5 gives "-", "0", ".", "5", so "-0.5".
    if (raw < 0) {
        out += '-';
    }
    AppendDecimal(out, magnitude / 10);
    out += '.';
    out += static_cast<char>('0' + magnitude % 10);
}

// Only characters found in `special` get a backslash; every other character, a backslash included,
// is copied unchanged.
void appendEscaped(std::string& out, std::string_view text, std::string_view special) {
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendBeaconJson(std::string& out, const Beacon& beacon, const BeaconExportContext& context) {
    out += "{\"rx_time\":\"";
    AppendIsoUtcMilliseconds(out, context.rxMilliseconds);
    out += "\",\"obc_time\":\"";
    AppendIsoUtcSeconds(out, beacon.obcClock);
    out += '"';
    for (int channel = 0; channel < kChannelCount; ++channel) {
        out += ",\"";
        out += kChannelExportNames[static_cast<std::size_t>(channel)];
        out += "\":";
        appendChannelValue(out, channel, beacon.raw[static_cast<std::size_t>(channel)]);
    }
    // The station key is left out entirely when there is no callsign.
    if (!context.station.empty()) {
        out += ",\"station\":";
        AppendJsonString(out, context.station);
    }
    out += ",\"frame\":\"";
    AppendHex(out, context.frame);
    out += "\"}";
}

void AppendInfluxTagText(std::string& out, std::string_view text) {
    appendEscaped(out, text, ", =");
}

void AppendInfluxMeasurement(std::string& out, std::string_view text) {
    appendEscaped(out, text, ", ");
}

void AppendInfluxLine(std::string& out, const Beacon& beacon, std::string_view station,
                      std::string_view source, std::int64_t nanoseconds) {
    AppendInfluxMeasurement(out, kInfluxMeasurement);
    if (!station.empty()) {
        out += ",station=";
        AppendInfluxTagText(out, station);
    }
    out += ",source=";
    AppendInfluxTagText(out, source);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // The first field is set off from the tags by a blank, each later one by a comma.
        out += channel == 0 ? ' ' : ',';
        out += kChannelExportNames[static_cast<std::size_t>(channel)];
        out += '=';
        appendChannelValue(out, channel, beacon.raw[static_cast<std::size_t>(channel)]);
        // Whole-number channels take the "i" suffix so InfluxDB stores them as integers; tenths
        // stay floats.
        if (!ChannelTable[static_cast<std::size_t>(channel)].tenths) {
            out += 'i';
        }
    }
    out += ' ';
    AppendDecimal(out, nanoseconds);
}

std::optional<std::int64_t> InfluxNanoseconds(std::int64_t milliseconds) {
    // limit is INT64_MAX / 1,000,000 = 9,223,372,036,854 ms, so any milliseconds within ±limit
    // multiply without overflow.
    constexpr std::int64_t limit =
        std::numeric_limits<std::int64_t>::max() / kNanosecondsPerMillisecond;
    if (milliseconds > limit || milliseconds < -limit) {
        return std::nullopt;
    }
    return milliseconds * kNanosecondsPerMillisecond;
}

std::optional<std::int64_t> InfluxTimeSpacing::next(std::int64_t milliseconds) {
    std::optional<std::int64_t> time = InfluxNanoseconds(milliseconds);
    if (!time) {
        return std::nullopt;
    }
    // A later or equal reception time whose nanoseconds do not pass the last one's is moved 1 ns
    // after it: three beacons at 1000 ms get 1000000000, 1000000001 and 1000000002. A reception
    // time that goes back is used as it is.
    if (m_lastMilliseconds && milliseconds >= *m_lastMilliseconds && *time <= m_lastNanoseconds) {
        // Adding one to the largest value would overflow, so no time is given.
        if (m_lastNanoseconds == std::numeric_limits<std::int64_t>::max()) {
            return std::nullopt;
        }
        *time = m_lastNanoseconds + 1;
    }
    // Both values are kept for the next call's comparison.
    m_lastMilliseconds = milliseconds;
    m_lastNanoseconds = *time;
    return time;
}

}  // namespace zephyra
