// The station and its SatNOGS DB forwarding as conf.ini gives them: the check of each value, the
// centre of a Maidenhead locator, and the one plain value that the forwarder takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"  // LatitudeText, LongitudeText

namespace zephyra {

/// Where frames go when SIDS_URL does not say: the SatNOGS DB's telemetry endpoint.
inline constexpr std::string_view kDefaultSidsUrl = "https://db.satnogs.org/api/telemetry/";
inline constexpr std::uint32_t kDefaultOutboxMegabytes = 64;
inline constexpr std::uint32_t kMaxOutboxMegabytes = 65536;
inline constexpr std::uint32_t kMaxNoradId = 999999999;
inline constexpr std::size_t kMaxCallsignLength = 32;

/// What is wrong with a value, as the start-up problems and the settings dialog say it after
/// the key and the value.
inline constexpr std::string_view kNotACallsign =
    "is not a callsign (up to 32 letters, digits, \"/\", \"-\", \"_\" or \".\")";
inline constexpr std::string_view kNotALocator =
    "is not a Maidenhead locator of 4 or 6 characters (such as JN49 or JN49cr)";
inline constexpr std::string_view kNotALatitude = "is not a latitude -90..90 in decimal degrees";
inline constexpr std::string_view kNotALongitude =
    "is not a longitude -180..180 in decimal degrees";
inline constexpr std::string_view kNotANoradId =
    "is not a catalogue number (a whole number 1..999999999)";
inline constexpr std::string_view kNotAnHttpUrl = "is not an http or https URL";
inline constexpr std::string_view kUrlWithoutHost = "is a URL without a host";
inline constexpr std::string_view kUrlWithBadPort = "is a URL whose port is not 1..65535";
inline constexpr std::string_view kNotOutboxMegabytes = "is not whole megabytes 1..65536";
inline constexpr std::string_view kNeitherYesNorNo = "is neither YES nor NO";
inline constexpr std::string_view kNotAnMqttTopic =
    "is not an MQTT topic to publish to (no \"+\", \"#\" or control character)";

/// The broker's port when MQTT_PORT does not say.
inline constexpr std::uint16_t kDefaultMqttPort = 1883;
/// The topic's first level; the second is the callsign, or kMqttTopicStation without one.
inline constexpr std::string_view kMqttTopicPrefix = "zephyra5/";
inline constexpr std::string_view kMqttTopicStation = "station";

/// A point on the earth in decimal degrees: north and east positive.
struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const GeoPosition&, const GeoPosition&) = default;
};

/// The centre of the square that a Maidenhead locator of 4 characters (field and square,
/// "JN49") or 6 (with the subsquare, "JN49cr") names, letters in either case; no value for
/// any other text.
std::optional<GeoPosition> LocatorCentre(std::string_view locator);

/// Signed decimal degrees ("49.7", "-8.25", "+8"), -90..90; no value for anything else (no
/// exponent, no decimal comma, no letters).
std::optional<double> LatitudeDegrees(std::string_view text);
/// The same, -180..180.
std::optional<double> LongitudeDegrees(std::string_view text);

/// A satellite catalogue number, a whole decimal number 1..kMaxNoradId.
std::optional<std::uint32_t> NoradId(std::string_view text);

/// Megabytes of the outbox, a whole decimal number 1..kMaxOutboxMegabytes.
std::optional<std::uint32_t> OutboxMegabytes(std::string_view text);

/// Whether `text` is a callsign: 1..kMaxCallsignLength letters, digits, "/", "-", "_" or ".".
bool IsCallsign(std::string_view text);

/// Why `url` cannot be a server's address: kNotAnHttpUrl when its scheme is not http or https
/// (in either case) or it holds a blank or a control character, kUrlWithoutHost when no host
/// follows the scheme (and any user), kUrlWithBadPort when a ":" after the host is followed by
/// anything but a number 1..65535 (digits only). Empty for a usable URL.
std::string_view HttpUrlProblem(std::string_view url);

/// Whether HttpUrlProblem finds nothing wrong with `url`.
bool IsHttpUrl(std::string_view url);

/// Whether `text` is a topic an MQTT client may publish to: not empty, no wildcard ("+", "#")
/// and no control character.
bool IsMqttPublishTopic(std::string_view text);

/// `url` as texts show it: without a user name or password before the host and without a
/// query or fragment, which may hold a secret ("https://…@host/path?…"); only the scheme and
/// "…" when an "@" follows a "?" or "#" (a password may hold one). A text without a scheme
/// loses the same, and its query or fragment leaves no mark.
std::string UrlForDisplay(std::string_view url);

/// The parts of `text` between blanks, empty parts left out.
std::vector<std::string_view> SplitAtBlanks(std::string_view text);

/// The forwarding keys of conf.ini as the last line of each wrote them (blanks around the value
/// trimmed, letter case kept); no value for a key that no line names. Each key's row in
/// kConfKeys (config/conf_keys.h) says which member is its own.
struct ForwardingKeys {
    std::optional<std::string> callsign;        ///< STATION_CALLSIGN
    std::optional<std::string> locator;         ///< STATION_LOCATOR
    std::optional<std::string> latitude;        ///< STATION_LATITUDE
    std::optional<std::string> longitude;       ///< STATION_LONGITUDE
    std::optional<std::string> noradId;         ///< SIDS_NORAD_ID
    std::optional<std::string> urls;            ///< SIDS_URL
    std::optional<std::string> sids;            ///< SIDS
    std::optional<std::string> outboxMb;        ///< SIDS_OUTBOX_MB
    std::optional<std::string> caFile;          ///< SIDS_CA_FILE
    std::optional<std::string> mqttHost;        ///< MQTT_HOST
    std::optional<std::string> mqttPort;        ///< MQTT_PORT
    std::optional<std::string> mqttTopic;       ///< MQTT_TOPIC
    std::optional<std::string> mqttUser;        ///< MQTT_USER
    std::optional<std::string> mqttPassword;    ///< MQTT_PASSWORD
    std::optional<std::string> mqttTls;         ///< MQTT_TLS
    std::optional<std::string> influxUrl;       ///< INFLUX_URL
    std::optional<std::string> influxToken;     ///< INFLUX_TOKEN
    std::optional<std::string> influxUser;      ///< INFLUX_USER
    std::optional<std::string> influxPassword;  ///< INFLUX_PASSWORD

    /// The member for a key, in any letter case; null for a key that is none of these.
    std::optional<std::string>* find(std::string_view key);
};

/// What a missing position is called in ForwardingSettings::missing.
inline constexpr std::string_view kMissingPosition =
    "STATION_LOCATOR or STATION_LATITUDE/STATION_LONGITUDE";

/// The MQTT broker that live beacons are published to: off while `host` is empty.
struct MqttSettings {
    std::string host;  ///< MQTT_HOST
    std::uint16_t port = kDefaultMqttPort;
    /// MQTT_TOPIC, or zephyra5/<callsign> (zephyra5/station without a usable callsign). Beacons
    /// go to <topic>/beacon, the newest one, retained, to <topic>/latest.
    std::string topic;
    std::string user;      ///< MQTT_USER; empty: no login
    std::string password;  ///< MQTT_PASSWORD; a secret, never shown
    bool tls = false;      ///< MQTT_TLS=YES: TLS with the system's certificate authorities

    bool enabled() const { return !host.empty(); }
    friend bool operator==(const MqttSettings&, const MqttSettings&) = default;
};

/// The InfluxDB that live beacons are written to: off while `url` is empty.
struct InfluxSettings {
    /// INFLUX_URL: a 1.x "/write?db=..." or a 2.x "/api/v2/write?org=...&bucket=..." URL.
    std::string url;
    std::string token;     ///< INFLUX_TOKEN (2.x); a secret, never shown
    std::string user;      ///< INFLUX_USER (1.x)
    std::string password;  ///< INFLUX_PASSWORD (1.x); a secret, never shown

    bool enabled() const { return !url.empty(); }
    friend bool operator==(const InfluxSettings&, const InfluxSettings&) = default;
};

/// Who the station is, where it stands and where its frames go: everything the forwarder needs,
/// checked. A value that cannot be used counts as not given and is named in `problems`.
struct ForwardingSettings {
    /// SIDS = YES: the station wants its frames forwarded.
    bool enabled = false;
    /// STATION_CALLSIGN as written; empty when missing.
    std::string callsign;
    /// Degrees north and east: STATION_LATITUDE and STATION_LONGITUDE when both are usable, else
    /// the centre of STATION_LOCATOR; no value when neither gives a position.
    std::optional<double> latitude;
    std::optional<double> longitude;
    /// SIDS_NORAD_ID, the satellite's catalogue number; there is no default.
    std::optional<std::uint32_t> noradId;
    /// The usable URLs of SIDS_URL in their order; kDefaultSidsUrl when the key is not given.
    std::vector<std::string> urls{std::string(kDefaultSidsUrl)};
    /// SIDS_OUTBOX_MB, the outbox's bound in megabytes (of 1,048,576 bytes).
    std::uint32_t outboxMegabytes = kDefaultOutboxMegabytes;
    /// SIDS_CA_FILE: an extra certificate authority; empty for none. The start-up makes a
    /// leading "~" the home folder and a relative path one from the folder of conf.ini.
    std::string caFile;
    /// What forwarding lacks, each a key (kMissingPosition for the position), in the order of
    /// the texts: the callsign, the position, the catalogue number, the URLs.
    std::vector<std::string> missing;
    /// Each value that cannot be used, as a conf.ini problem text ("conf.ini: KEY "value" is
    /// not …; outcome"), and, when SIDS is YES but something is missing, that nothing is
    /// forwarded.
    std::vector<std::string> problems;
    /// The dashboards' targets: each on when its key is set, whatever SIDS says.
    MqttSettings mqtt;
    InfluxSettings influx;
    /// The dashboards' keys set to a value that cannot be used (MQTT_HOST, INFLUX_URL), in that
    /// order: their target is off, and the summary says so.
    std::vector<std::string> unusableKeys;

    /// Whether frames are to be forwarded to the SiDS URLs: switched on and nothing missing.
    bool ready() const { return enabled && missing.empty(); }
    /// Whether live beacons go anywhere: SiDS, MQTT or InfluxDB.
    bool anyTarget() const { return ready() || mqtt.enabled() || influx.enabled(); }
    friend bool operator==(const ForwardingSettings&, const ForwardingSettings&) = default;
};

/// Checks the keys and makes the settings of them. An empty value counts as not given.
ForwardingSettings MakeForwardingSettings(const ForwardingKeys& keys);

/// Why `value` cannot stand for the forwarding key `key`: one of the k… texts above, as the
/// key's row in kConfKeys says; empty when it can, when the value is empty and for any other
/// key.
std::string_view ForwardingValueProblem(std::string_view key, std::string_view value);

/// One line for the about box and --help: "SatNOGS forwarding: on, as CALL at 49.72917N
/// 8.20833E, NORAD 99999, to URL" or "SatNOGS forwarding: off (SIDS is not YES; missing …)";
/// then a line for MQTT and one for InfluxDB, each when it is on or its key cannot be used
/// ("InfluxDB: off (INFLUX_URL cannot be used)"). No secret is shown.
std::string ForwardingSettingsText(const ForwardingSettings& settings);

}  // namespace zephyra
