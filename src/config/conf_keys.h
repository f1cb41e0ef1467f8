// The keys of conf.ini as one table: what each one sets, the rule its value follows, whether it
// is a secret, and how the settings dialog edits it. The parser, the value checks, the dialog,
// and the checks of the example file and the manual page all read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/conf_ini.h"
#include "config/conf_values.h"
#include "config/station_settings.h"

namespace zephyra {

/// The setting of StartupSettings that a key's lines change; Forwarding for the keys that
/// MakeForwardingSettings checks once every line is read.
enum class ConfSetting : std::uint8_t {
    ImagePath,
    LogPath,
    TcpServer,
    TcpPort,
    TcpReconnect,
    TcpQuiet,
    KissSerial,
    KissBaud,
    KissInit,
    KissInitDelay,
    KissExit,
    FollowNewest,
    Screenshot,
    Forwarding,
};

/// The rule a value must follow; an empty value always passes (it means not set).
enum class ConfCheck : std::uint8_t {
    None,              ///< any text
    ServerHost,        ///< no blank and no "#"
    HostName,          ///< IsHostName
    Port,              ///< PortNumber
    ReconnectSeconds,  ///< whole seconds 0..kMaxReconnectSeconds
    QuietSeconds,      ///< whole seconds 0..kMaxQuietSeconds
    BaudRate,          ///< BaudRate
    InitText,          ///< DecodeKissInit
    InitDelay,         ///< whole milliseconds 0..kMaxKissInitDelayMs
    YesNo,             ///< YES or NO in any letter case
    Callsign,          ///< IsCallsign
    Locator,           ///< LocatorCentre
    Latitude,          ///< LatitudeDegrees
    Longitude,         ///< LongitudeDegrees
    NoradId,           ///< NoradId
    HttpUrl,           ///< HttpUrlProblem
    HttpUrls,          ///< HttpUrlProblem for each of the URLs between blanks
    OutboxMegabytes,   ///< OutboxMegabytes
    MqttTopic,         ///< IsMqttPublishTopic
};

/// The group box of the settings dialog that holds a key; None for a key the dialog leaves
/// alone.
enum class ConfGroup : std::uint8_t { None, Station, SatnogsDb, Dashboards, LiveLink, SerialTnc };

/// The dialog's group boxes, top to bottom.
inline constexpr std::array<ConfGroup, 5> kConfDialogGroups = {
    ConfGroup::Station, ConfGroup::SatnogsDb, ConfGroup::Dashboards, ConfGroup::LiveLink,
    ConfGroup::SerialTnc};

/// The title of a group box.
constexpr std::string_view ConfGroupTitle(ConfGroup group) {
    switch (group) {
        case ConfGroup::None:
            return {};
        case ConfGroup::Station:
            return "Station";
        case ConfGroup::SatnogsDb:
            return "SatNOGS DB";
        case ConfGroup::Dashboards:
            return "Dashboards";
        case ConfGroup::LiveLink:
            return "Live link";
        case ConfGroup::SerialTnc:
            return "Serial TNC (instead of the TCP server)";
    }
    return {};
}

/// How the dialog edits a key.
enum class ConfEditor : std::uint8_t {
    Text,              ///< a line of text
    SerialPorts,       ///< a line of text with the system's serial ports to pick from
    BaudRates,         ///< a line of text with the standard baud rates to pick from
    Switch,            ///< a check box: YES when ticked, NO when cleared
    ForwardingSwitch,  ///< SIDS: the check box at the top of its group
};

/// `N` in decimal, made at compile time: a default as the dialog shows it.
template <std::uint32_t N>
struct DecimalLiteral {
    static constexpr std::size_t kDigits = [] {
        std::size_t digits = 1;
        for (std::uint32_t rest = N; rest >= 10; rest /= 10) {
            ++digits;
        }
        return digits;
    }();
    static constexpr std::array<char, kDigits> kChars = [] {
        std::array<char, kDigits> chars{};
        std::uint32_t rest = N;
        for (std::size_t i = kDigits; i-- > 0; rest /= 10) {
            chars[i] = static_cast<char>('0' + rest % 10);
        }
        return chars;
    }();
    static constexpr std::string_view kText{kChars.data(), kChars.size()};
};

/// One key of conf.ini.
struct ConfKey {
    /// The name in upper case; lines may write it in any case.
    std::string_view name;
    /// What its lines change.
    ConfSetting setting;
    /// For a forwarding key: where ParseConfIni keeps the last line's value.
    std::optional<std::string> ForwardingKeys::*forwardingKey;
    /// The rule of its value, and what a problem text says of a value that breaks it (empty
    /// for the URL rules, which name one of their own problems).
    ConfCheck check;
    std::string_view problem;
    /// Its value is never shown: not in a problem text, a tooltip or the dialog's field.
    bool secret;
    /// Its value keeps the letter case written; the others are taken in upper case.
    bool keepsCase;
    /// Where and how the dialog edits it, its caption there and what its field shows while it
    /// is empty (the default or an example).
    ConfGroup group;
    ConfEditor editor;
    std::string_view caption;
    std::string_view placeholder;
};

inline constexpr std::string_view kNotWholeReconnectSeconds = "is not whole seconds 0..3600";
inline constexpr std::string_view kNotWholeQuietSeconds = "is not whole seconds 0..86400";
inline constexpr std::string_view kNotABaudRate = "is not a baud rate 1200..921600";
inline constexpr std::string_view kNotAnInitDelay = "is not whole milliseconds 0..60000";
inline constexpr std::string_view kBadInitEscape =
    "has a \"\\\" that is not one of \\r, \\n and \\\\";

/// Every key, in the order of the dialog within each of its groups.
inline constexpr auto kConfKeys = std::to_array<ConfKey>({
    // clang-format off
    // name, setting, forwarding key, check, problem, secret, keeps case, group, editor, caption, placeholder
    {"IMAGE_PATH", ConfSetting::ImagePath, nullptr, ConfCheck::None, {}, false, true,
     ConfGroup::None, ConfEditor::Text, {}, {}},
    {"LOG_PATH", ConfSetting::LogPath, nullptr, ConfCheck::None, {}, false, true,
     ConfGroup::None, ConfEditor::Text, {}, {}},
    {"TCP_SERVER", ConfSetting::TcpServer, nullptr, ConfCheck::ServerHost, kNotAHostName, false,
     false, ConfGroup::LiveLink, ConfEditor::Text, "TCP server", "127.0.0.1"},
    {"TCP_PORT", ConfSetting::TcpPort, nullptr, ConfCheck::Port, kNotAPort, false, false,
     ConfGroup::LiveLink, ConfEditor::Text, "TCP port", "8001"},
    {"TCP_RECONNECT", ConfSetting::TcpReconnect, nullptr, ConfCheck::ReconnectSeconds,
     kNotWholeReconnectSeconds, false, false, ConfGroup::LiveLink, ConfEditor::Text,
     "Reconnect (s)", "off"},
    {"TCP_QUIET", ConfSetting::TcpQuiet, nullptr, ConfCheck::QuietSeconds, kNotWholeQuietSeconds,
     false, false, ConfGroup::LiveLink, ConfEditor::Text, "Quiet notice (s)", "off"},
    {"KISS_SERIAL", ConfSetting::KissSerial, nullptr, ConfCheck::None, {}, false, true,
     ConfGroup::SerialTnc, ConfEditor::SerialPorts, "Serial port", "none: the TCP server is used"},
    {"KISS_BAUD", ConfSetting::KissBaud, nullptr, ConfCheck::BaudRate, kNotABaudRate, false, false,
     ConfGroup::SerialTnc, ConfEditor::BaudRates, "Baud rate",
     DecimalLiteral<kDefaultKissBaud>::kText},
    {"KISS_INIT", ConfSetting::KissInit, nullptr, ConfCheck::InitText, kBadInitEscape, false, true,
     ConfGroup::SerialTnc, ConfEditor::Text, "Init text",
     "none (\\r is CR, \\n LF, \\\\ a backslash)"},
    {"KISS_INIT_DELAY", ConfSetting::KissInitDelay, nullptr, ConfCheck::InitDelay, kNotAnInitDelay,
     false, false, ConfGroup::SerialTnc, ConfEditor::Text, "Init delay (ms)",
     DecimalLiteral<kDefaultKissInitDelayMs>::kText},
    {"KISS_EXIT", ConfSetting::KissExit, nullptr, ConfCheck::None, {}, false, false,
     ConfGroup::SerialTnc, ConfEditor::Switch,
     "Send the leave-KISS frame C0 FF C0 when the port closes", {}},
    {"FOLLOW_NEWEST", ConfSetting::FollowNewest, nullptr, ConfCheck::None, {}, false, false,
     ConfGroup::None, ConfEditor::Switch, {}, {}},
    {"SCREENSHOT", ConfSetting::Screenshot, nullptr, ConfCheck::None, {}, false, false,
     ConfGroup::None, ConfEditor::Switch, {}, {}},

    {"STATION_CALLSIGN", ConfSetting::Forwarding, &ForwardingKeys::callsign, ConfCheck::Callsign,
     kNotACallsign, false, true, ConfGroup::Station, ConfEditor::Text, "Callsign", "N0CALL"},
    {"STATION_LOCATOR", ConfSetting::Forwarding, &ForwardingKeys::locator, ConfCheck::Locator,
     kNotALocator, false, true, ConfGroup::Station, ConfEditor::Text, "Locator",
     "JN49cr (4 or 6 characters)"},
    {"STATION_LATITUDE", ConfSetting::Forwarding, &ForwardingKeys::latitude, ConfCheck::Latitude,
     kNotALatitude, false, true, ConfGroup::Station, ConfEditor::Text, "Latitude",
     "49.72917 (north positive; wins over the locator)"},
    {"STATION_LONGITUDE", ConfSetting::Forwarding, &ForwardingKeys::longitude,
     ConfCheck::Longitude, kNotALongitude, false, true, ConfGroup::Station, ConfEditor::Text,
     "Longitude", "8.20833 (east positive)"},
    {"SIDS", ConfSetting::Forwarding, &ForwardingKeys::sids, ConfCheck::YesNo, kNeitherYesNorNo,
     false, true, ConfGroup::SatnogsDb, ConfEditor::ForwardingSwitch,
     "Forward every live beacon to the SatNOGS DB", {}},
    {"SIDS_NORAD_ID", ConfSetting::Forwarding, &ForwardingKeys::noradId, ConfCheck::NoradId,
     kNotANoradId, false, true, ConfGroup::SatnogsDb, ConfEditor::Text, "NORAD ID",
     "the satellite's catalogue number"},
    {"SIDS_URL", ConfSetting::Forwarding, &ForwardingKeys::urls, ConfCheck::HttpUrls, {}, false,
     true, ConfGroup::SatnogsDb, ConfEditor::Text, "URLs", kDefaultSidsUrl},
    {"SIDS_OUTBOX_MB", ConfSetting::Forwarding, &ForwardingKeys::outboxMb,
     ConfCheck::OutboxMegabytes, kNotOutboxMegabytes, false, true, ConfGroup::SatnogsDb,
     ConfEditor::Text, "Outbox (MB)", DecimalLiteral<kDefaultOutboxMegabytes>::kText},
    {"SIDS_CA_FILE", ConfSetting::Forwarding, &ForwardingKeys::caFile, ConfCheck::None, {}, false,
     true, ConfGroup::SatnogsDb, ConfEditor::Text, "Extra CA file", "none"},
    {"MQTT_HOST", ConfSetting::Forwarding, &ForwardingKeys::mqttHost, ConfCheck::HostName,
     kNotAHostName, false, true, ConfGroup::Dashboards, ConfEditor::Text, "MQTT broker",
     "off (a host name or address)"},
    {"MQTT_PORT", ConfSetting::Forwarding, &ForwardingKeys::mqttPort, ConfCheck::Port, kNotAPort,
     false, true, ConfGroup::Dashboards, ConfEditor::Text, "MQTT port",
     DecimalLiteral<kDefaultMqttPort>::kText},
    {"MQTT_TOPIC", ConfSetting::Forwarding, &ForwardingKeys::mqttTopic, ConfCheck::MqttTopic,
     kNotAnMqttTopic, false, true, ConfGroup::Dashboards, ConfEditor::Text, "MQTT topic",
     "zephyra5/<callsign>"},
    {"MQTT_USER", ConfSetting::Forwarding, &ForwardingKeys::mqttUser, ConfCheck::None, {}, false,
     true, ConfGroup::Dashboards, ConfEditor::Text, "MQTT user", "none"},
    {"MQTT_PASSWORD", ConfSetting::Forwarding, &ForwardingKeys::mqttPassword, ConfCheck::None, {},
     true, true, ConfGroup::Dashboards, ConfEditor::Text, "MQTT password", "none"},
    {"MQTT_TLS", ConfSetting::Forwarding, &ForwardingKeys::mqttTls, ConfCheck::YesNo,
     kNeitherYesNorNo, false, true, ConfGroup::Dashboards, ConfEditor::Text, "MQTT TLS",
     "NO (YES: TLS)"},
    {"INFLUX_URL", ConfSetting::Forwarding, &ForwardingKeys::influxUrl, ConfCheck::HttpUrl, {},
     false, true, ConfGroup::Dashboards, ConfEditor::Text, "InfluxDB URL",
     "off (http://localhost:8086/write?db=zephyra5)"},
    {"INFLUX_TOKEN", ConfSetting::Forwarding, &ForwardingKeys::influxToken, ConfCheck::None, {},
     true, true, ConfGroup::Dashboards, ConfEditor::Text, "InfluxDB token", "none (2.x)"},
    {"INFLUX_USER", ConfSetting::Forwarding, &ForwardingKeys::influxUser, ConfCheck::None, {},
     false, true, ConfGroup::Dashboards, ConfEditor::Text, "InfluxDB user", "none (1.x)"},
    {"INFLUX_PASSWORD", ConfSetting::Forwarding, &ForwardingKeys::influxPassword, ConfCheck::None,
     {}, true, true, ConfGroup::Dashboards, ConfEditor::Text, "InfluxDB password", "none (1.x)"},
    // clang-format on
});

namespace conf_keys_detail {

constexpr bool upperName(std::string_view name) {
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return !name.empty();
}

/// Each name once and in upper case; secret exactly when the name says so, since files and
/// lines are searched for secrets by the name alone (IsSecretConfKey); a forwarding key with
/// its place in ForwardingKeys, and every other key without one.
constexpr bool wellFormed() {
    for (std::size_t i = 0; i < kConfKeys.size(); ++i) {
        const ConfKey& key = kConfKeys[i];
        bool namedSecret = false;
        for (const std::string_view suffix : kSecretKeySuffixes) {
            namedSecret = namedSecret || key.name.ends_with(suffix);
        }
        if (!upperName(key.name) || namedSecret != key.secret ||
            (key.setting == ConfSetting::Forwarding) != (key.forwardingKey != nullptr)) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (kConfKeys[j].name == key.name ||
                (key.forwardingKey != nullptr && kConfKeys[j].forwardingKey == key.forwardingKey)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace conf_keys_detail

static_assert(conf_keys_detail::wellFormed());

/// The row of `key`, in any letter case; null for a key that conf.ini does not know.
const ConfKey* FindConfKey(std::string_view key);

/// Why `value` (blanks around it trimmed) breaks the rule of `key`; empty when it does not and
/// when it is empty.
std::string_view ConfKeyProblem(const ConfKey& key, std::string_view value);

}  // namespace zephyra
