// A beacon as the station's dashboards take it: one JSON object (MQTT, --json) or one line of
// InfluxDB's line protocol (InfluxDB, --influx), with the channels under the same names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/channel_table.h"
#include "core/decoder.h"

namespace zephyra {

/// The channels' names in JSON and as InfluxDB fields, in the order of ChannelTable.
inline constexpr std::array<std::string_view, kChannelCount> kChannelExportNames = {
    "obc_reboots",    "reboot_cause", "battery_volt_mv", "bat_solar_curr_ma", "system_curr_ma",
    "battery_temp_c", "tx_pa_temp_c", "tx_packets",      "rx_packets",
};

/// The InfluxDB measurement of every beacon.
inline constexpr std::string_view kInfluxMeasurement = "zephyra5";
/// The `source` tag of live beacons and of beacons read from files.
inline constexpr std::string_view kInfluxSourceLive = "live";
inline constexpr std::string_view kInfluxSourceFile = "file";

/// What a beacon's export carries besides its numbers.
struct BeaconExportContext {
    /// The reception instant in milliseconds since 1970 UTC.
    std::int64_t rxMilliseconds = 0;
    /// The station's callsign; empty: the station is left out.
    std::string_view station;
    /// The frame's bytes as the source holds them (after a KISS command byte), for "frame".
    std::span<const std::uint8_t> frame;
};

/// Appends the JSON object of `beacon`, without a line end: rx_time (ISO 8601 UTC with
/// milliseconds), obc_time (ISO 8601 UTC), the nine channels as numbers (tenths as a decimal
/// number with one digit after the point), station when there is one, frame in upper-case hex.
void AppendBeaconJson(std::string& out, const Beacon& beacon, const BeaconExportContext& context);

/// Appends `text` as a JSON string: quoted, with quotes, backslashes and control characters
/// escaped.
void AppendJsonString(std::string& out, std::string_view text);

/// Appends one line of InfluxDB's line protocol, without a line end: the measurement, the tag
/// station (only when there is one: InfluxDB refuses an empty tag value) and the tag source,
/// the nine channels as fields (integers with "i", tenths as decimal numbers) and the time in
/// nanoseconds since 1970 UTC.
void AppendInfluxLine(std::string& out, const Beacon& beacon, std::string_view station,
                      std::string_view source, std::int64_t nanoseconds);

/// Appends a tag key or value (or a field key) as the line protocol requires: commas, equals
/// signs and blanks behind a backslash.
void AppendInfluxTagText(std::string& out, std::string_view text);

/// Appends a measurement name: commas and blanks behind a backslash.
void AppendInfluxMeasurement(std::string& out, std::string_view text);

/// The nanoseconds since 1970 UTC of an instant in milliseconds; no value beyond the range of
/// InfluxDB's signed 64-bit nanoseconds (about the years 1677..2262).
std::optional<std::int64_t> InfluxNanoseconds(std::int64_t milliseconds);

/// InfluxDB keeps one point per measurement, tags and time: beacons that share a reception
/// time are given times 1 ns apart, in their order, so that none replaces another. The next
/// time given is never at or before the one before it while the reception times do not go back.
class InfluxTimeSpacing {
public:
    /// The time for the next beacon received at `milliseconds`; no value beyond the range.
    std::optional<std::int64_t> next(std::int64_t milliseconds);

private:
    std::optional<std::int64_t> m_lastMilliseconds;
    std::int64_t m_lastNanoseconds = 0;
};

}  // namespace zephyra
