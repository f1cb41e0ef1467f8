// The station's settings: Maidenhead locators, degrees, catalogue numbers, URLs, and the
// forwarding settings made of them.
#include "config/station_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "config/conf_keys.h"
#include "config/conf_values.h"
#include "core/text.h"

namespace zephyra {

namespace {

// The outcome text for a value that is dropped with nothing in its place.
constexpr std::string_view kNotUsed = "it is not used";

/// A whole decimal number 1..`maximum` and nothing else.
std::optional<std::uint32_t> wholeNumber(std::string_view text, std::uint32_t maximum) {
    // For an unsigned type from_chars takes no sign or blanks, so "+5", " 5" and "5x" fail. A
    // number beyond the uint32 range fails with an error, and 0 fails the lower bound.
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || stop != end || value < 1 || value > maximum) {
        return std::nullopt;
    }
    return value;
}

/// Signed decimal degrees within ±`limit`: digits with at most one ".", an optional sign.
std::optional<double> degrees(std::string_view text, double limit) {
    // from_chars accepts a leading "-" but never "+", so one "+" is stripped here and a "-" after
    // it is rejected: "+12.5" gives 12.5, while "+-3" gives no value.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent, and "inf" or "nan" fail the range check.
    auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The limit is inclusive: 90 and -90 pass as latitudes, and 90.1 fails.
    if (text.empty() || ec != std::errc{} || stop != end || !std::isfinite(value) ||
        std::fabs(value) > limit) {
        return std::nullopt;
    }
    return value;
}

// The letter goes through UpperAscii first, so 'a'..'r' pass as well as 'A'..'R'.
bool isLetterBetween(char c, char first, char last) {
    const char upper = UpperAscii(c);
    return upper >= first && upper <= last;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Collects the problems and the missing keys while the settings are made.
class Checker;
void readDashboardKeys(const ForwardingKeys& keys, ForwardingSettings& settings, Checker& check);

// Each problem goes into settings.problems phrased by ConfProblemText, and each missing key goes
// into settings.missing in the order it is found.
class Checker {
public:
    // Holds a reference, so the Checker must not outlive the settings it fills.
    explicit Checker(ForwardingSettings& settings) : m_settings(settings) {}

    /// Names `value` of `key` with `problem`, or as holding a remark when the text before its
    /// "#" would have done.
    void bad(std::string_view key, std::string_view value, std::string_view problem,
             std::string_view outcome) {
        // When the text before a "#" remark would be a valid value for the key, the problem shown
        // is kRemarkProblem instead. For a value such as "YES # on", the message then blames the
        // remark rather than the value.
        const std::optional<std::string_view> meant = ValueBeforeRemark(value);
        const bool remark = meant && !meant->empty() && ForwardingValueProblem(key, *meant).empty();
        m_settings.problems.push_back(
            ConfProblemText(key, value, remark ? kRemarkProblem : problem, outcome));
    }

    // Records a key whose absence keeps forwarding off; MakeForwardingSettings lists these when
    // SIDS is YES.
    void missing(std::string_view what) { m_settings.missing.emplace_back(what); }

private:
    ForwardingSettings& m_settings;
};

/// The value of a key that a line gave, blanks trimmed; empty when none did.
std::string_view given(const std::optional<std::string>& value) {
    // An unset key and one set to blanks both give an empty view, which callers treat as not
    // given. The view points into the keys' string, so it lives only as long as they do.
    return value ? TrimBlanks(*value) : std::string_view();
}

}  // namespace

std::optional<GeoPosition> LocatorCentre(std::string_view locator) {
    // Only four or six characters are accepted; an eight-character locator gives no value.
    if (locator.size() != 4 && locator.size() != 6) {
        return std::nullopt;
    }
    if (!isLetterBetween(locator[0], 'A', 'R') || !isLetterBetween(locator[1], 'A', 'R') ||
        !isDigit(locator[2]) || !isDigit(locator[3])) {
        return std::nullopt;
    }
    // Fields are 20° of longitude by 10° of latitude, squares 2° by 1°, subsquares 5' by 2.5'.
    double longitude = -180.0 + (UpperAscii(locator[0]) - 'A') * 20.0 + (locator[2] - '0') * 2.0;
    double latitude = -90.0 + (UpperAscii(locator[1]) - 'A') * 10.0 + (locator[3] - '0') * 1.0;
    if (locator.size() == 4) {
        // A four-character locator gives the square's centre, half a square in: "JO62" gives 52.5,
        // 13.0.
        return GeoPosition{latitude + 0.5, longitude + 1.0};
    }
    // Subsquare letters run from A to X, 24 per square, again in either case.
    if (!isLetterBetween(locator[4], 'A', 'X') || !isLetterBetween(locator[5], 'A', 'X')) {
        return std::nullopt;
    }
    constexpr double kSubsquareLongitude = 5.0 / 60.0;
    constexpr double kSubsquareLatitude = 2.5 / 60.0;
    // The half adds the subsquare's centre: "JO62QM" adds (16 + 0.5)·5' = 82.5' east and (12 +
    // 0.5)·2.5' = 31.25' north, giving about 52.521, 13.375.
    longitude += (UpperAscii(locator[4]) - 'A' + 0.5) * kSubsquareLongitude;
    latitude += (UpperAscii(locator[5]) - 'A' + 0.5) * kSubsquareLatitude;
    return GeoPosition{latitude, longitude};
}

std::optional<double> LatitudeDegrees(std::string_view text) {
    return degrees(text, 90.0);
}

std::optional<double> LongitudeDegrees(std::string_view text) {
    return degrees(text, 180.0);
}

// kMaxNoradId is the inclusive upper bound, and 0 never passes.
std::optional<std::uint32_t> NoradId(std::string_view text) {
    return wholeNumber(text, kMaxNoradId);
}

std::optional<std::uint32_t> OutboxMegabytes(std::string_view text) {
    return wholeNumber(text, kMaxOutboxMegabytes);
}

bool IsCallsign(std::string_view text) {
    if (text.empty() || text.size() > kMaxCallsignLength) {
        return false;
    }
    // Allows letters, digits and "/", "-", "_" and "." only; lower case passes too, since
    // isLetterBetween folds the case.
    for (const char c : text) {
        if (!isLetterBetween(c, 'A', 'Z') && !isDigit(c) && c != '/' && c != '-' && c != '_' &&
            c != '.') {
            return false;
        }
    }
    return true;
}

// Returns an empty view for a usable URL, else the first problem found: a bad character or scheme,
// no host, or a bad port.
std::string_view HttpUrlProblem(std::string_view url) {
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // A control character, space or DEL anywhere in the text, query included, rejects the URL.
        if (byte <= 0x20 || byte == 0x7F) {
            return kNotAnHttpUrl;
        }
    }
    std::string_view rest;
    if (url.size() >= 7 && EqualsIgnoringCase(url.substr(0, 7), "http://")) {
        rest = url.substr(7);
    } else if (url.size() >= 8 && EqualsIgnoringCase(url.substr(0, 8), "https://")) {
        rest = url.substr(8);
    } else {
        return kNotAnHttpUrl;
    }
    // The authority ends at the path, the query or the fragment; the host follows any user.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // An IPv6 address stands in brackets, since it holds ":" itself.
    std::size_t hostEnd = authority.find(':');
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return kNotAnHttpUrl;
        }
        hostEnd = close + 1;
        // After "]" only a port may follow: "[::1]x" fails, while "[::1]:8086" gives host "[::1]"
        // and port text "8086".
        if (hostEnd < authority.size() && authority[hostEnd] != ':') {
            return kNotAnHttpUrl;
        }
    }
    const std::string_view host = authority.substr(0, hostEnd);
    if (host.empty() || host == "[]") {
        return kUrlWithoutHost;
    }
    // The port text runs from after the host's ":" to the end of the authority, and PortNumber
    // decides whether it is valid.
    if (hostEnd < authority.size() && !PortNumber(authority.substr(hostEnd + 1))) {
        return kUrlWithBadPort;
    }
    return {};
}

bool IsHttpUrl(std::string_view url) {
    return HttpUrlProblem(url).empty();
}

std::string UrlForDisplay(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    const bool hasScheme =
        schemeEnd != std::string_view::npos && schemeEnd > 0 &&
        url.substr(0, schemeEnd)
                .find_first_not_of(
                    "abcdefghijklmnopqrstuvwxyz"
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == std::string_view::npos;
    const std::size_t hostStart = hasScheme ? schemeEnd + 3 : 0;
    const std::string_view rest = url.substr(hostStart);
    std::string text(url.substr(0, hostStart));
    // A query or a fragment may hold a secret, and so may whatever stands before the last "@":
    // a user and a password, also one that holds an unescaped "/".
    const std::size_t tail = rest.find_first_of("?#");
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos && tail != std::string_view::npos && at > tail) {
        // An "@" after a "?" or "#" stands in the query, or ends a password that holds one:
        // nothing after the scheme is shown.
        return text + "...";
    }
    // Without "?" or "#", tail is npos and substr keeps the whole rest.
    std::string_view shown = rest.substr(0, tail);
    if (at != std::string_view::npos) {
        text += "...@";
        shown.remove_prefix(at + 1);
    }
    text += shown;
    if (hasScheme && tail != std::string_view::npos) {
        text += rest[tail];
        text += "...";
    }
    return text;
}

// Splits at single spaces only, and runs of spaces give no empty parts: "a  b " gives "a" and "b".
// A tab stays inside its part.
std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t blank = text.find(' ', start);
        const std::size_t stop = blank == std::string_view::npos ? text.size() : blank;
        if (stop > start) {
            parts.push_back(text.substr(start, stop - start));
        }
        start = stop + 1;
    }
    return parts;
}

namespace {

void readDashboardKeys(const ForwardingKeys& keys, ForwardingSettings& settings, Checker& check) {
    // An invalid host is reported and put in unusableKeys, so ForwardingSettingsText can say why
    // MQTT is off; mqtt.host stays as it was.
    const std::string_view host = given(keys.mqttHost);
    if (IsHostName(host)) {
        settings.mqtt.host = std::string(host);
    } else if (!host.empty()) {
        check.bad("MQTT_HOST", host, kNotAHostName, "nothing is published");
        settings.unusableKeys.emplace_back("MQTT_HOST");
    }
    const std::string_view port = given(keys.mqttPort);
    if (const auto number = PortNumber(port)) {
        settings.mqtt.port = static_cast<std::uint16_t>(*number);
    } else if (!port.empty()) {
        // An invalid port leaves mqtt.port as it was, and the message names kDefaultMqttPort as
        // the port that applies.
        check.bad("MQTT_PORT", port, kNotAPort, DecimalText(kDefaultMqttPort) + " applies");
    }
    const std::string_view topic = given(keys.mqttTopic);
    if (IsMqttPublishTopic(topic)) {
        settings.mqtt.topic = std::string(topic);
    } else {
        if (!topic.empty()) {
            check.bad("MQTT_TOPIC", topic, kNotAnMqttTopic, "the default applies");
        }
        // A missing or invalid topic gives kMqttTopicPrefix followed by the callsign, or
        // kMqttTopicStation when there is none. This relies on the callsign being set before this
        // function runs.
        settings.mqtt.topic =
            std::string(kMqttTopicPrefix) +
            (settings.callsign.empty() ? std::string(kMqttTopicStation) : settings.callsign);
    }
    settings.mqtt.user = std::string(given(keys.mqttUser));
    settings.mqtt.password = std::string(given(keys.mqttPassword));
    const std::string_view tls = given(keys.mqttTls);
    // Only "YES", in any case, turns TLS on; any other value, a wrong one included, leaves it off.
    settings.mqtt.tls = UpperAscii(tls) == "YES";
    if (!ForwardingValueProblem("MQTT_TLS", tls).empty()) {
        check.bad("MQTT_TLS", tls, kNeitherYesNorNo, "TLS is not used");
    }

    // Nothing is sent to a URL that cannot be right: the database is off.
    const std::string_view url = given(keys.influxUrl);
    if (const std::string_view problem = HttpUrlProblem(url); problem.empty()) {
        settings.influx.url = std::string(url);
    } else if (!url.empty()) {
        // The rejected URL is shown through UrlForDisplay, so any credentials or query in it are
        // not repeated in the problem text.
        check.bad("INFLUX_URL", UrlForDisplay(url), problem, "nothing is written");
        settings.unusableKeys.emplace_back("INFLUX_URL");
    }
    settings.influx.token = std::string(given(keys.influxToken));
    settings.influx.user = std::string(given(keys.influxUser));
    settings.influx.password = std::string(given(keys.influxPassword));
}

}  // namespace

std::optional<std::string>* ForwardingKeys::find(std::string_view key) {
    const ConfKey* row = FindConfKey(key);
    // Maps a key name to its ForwardingKeys member through the row's pointer-to-member. A key
    // missing from the table, or one that is not a forwarding key, gives null.
    return row != nullptr && row->forwardingKey != nullptr ? &(this->*row->forwardingKey) : nullptr;
}

std::string_view ForwardingValueProblem(std::string_view key, std::string_view value) {
    const ConfKey* row = FindConfKey(key);
    // Keys outside forwarding give an empty view, that is, no problem.
    return row != nullptr && row->forwardingKey != nullptr ? ConfKeyProblem(*row, value)
                                                           : std::string_view();
}

bool IsMqttPublishTopic(std::string_view text) {
    // Allows up to 65000 characters. Control characters, DEL and the wildcards "+" and "#" are
    // refused, since an MQTT publish topic may not hold a wildcard.
    if (text.empty() || text.size() > 65000) {
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < ' ' || byte == 0x7F || c == '+' || c == '#') {
            return false;
        }
    }
    return true;
}

ForwardingSettings MakeForwardingSettings(const ForwardingKeys& keys) {
    ForwardingSettings settings;
    Checker check(settings);

    const std::string_view sids = given(keys.sids);
    // Forwarding is on only for "YES", in any case.
    settings.enabled = UpperAscii(sids) == "YES";
    // "NO # off" is off, as meant.
    if (!ForwardingValueProblem("SIDS", sids).empty() &&
        UpperAscii(ValueBeforeRemark(sids).value_or("")) != "NO") {
        check.bad("SIDS", sids, kNeitherYesNorNo, "nothing is forwarded");
    }

    const std::string_view callsign = given(keys.callsign);
    if (IsCallsign(callsign)) {
        settings.callsign = std::string(callsign);
    } else {
        if (!callsign.empty()) {
            check.bad("STATION_CALLSIGN", callsign, kNotACallsign, kNotUsed);
        }
        // An invalid callsign counts as missing too, so with SIDS set to YES nothing is forwarded.
        check.missing("STATION_CALLSIGN");
    }

    // The position: latitude and longitude together win over the locator's centre.
    const std::string_view locatorText = given(keys.locator);
    const std::string_view latitudeText = given(keys.latitude);
    const std::string_view longitudeText = given(keys.longitude);
    // All three are parsed up front, so each invalid one is reported even when another key
    // supplies the position.
    const std::optional<GeoPosition> centre = LocatorCentre(locatorText);
    const std::optional<double> latitude = LatitudeDegrees(latitudeText);
    const std::optional<double> longitude = LongitudeDegrees(longitudeText);
    if (!locatorText.empty() && !centre) {
        check.bad("STATION_LOCATOR", locatorText, kNotALocator, kNotUsed);
    }
    if (!latitudeText.empty() && !latitude) {
        check.bad("STATION_LATITUDE", latitudeText, kNotALatitude, kNotUsed);
    }
    if (!longitudeText.empty() && !longitude) {
        check.bad("STATION_LONGITUDE", longitudeText, kNotALongitude, kNotUsed);
    }
    // This is reported only when the partner key is empty; an invalid partner was already reported
    // above. The locator may still supply the position.
    if (latitude && longitudeText.empty()) {
        settings.problems.push_back(ConfProblemText(
            "STATION_LATITUDE", latitudeText, "is given without STATION_LONGITUDE", kNotUsed));
    }
    if (longitude && latitudeText.empty()) {
        settings.problems.push_back(ConfProblemText("STATION_LONGITUDE", longitudeText,
                                                    "is given without STATION_LATITUDE", kNotUsed));
    }
    if (latitude && longitude) {
        settings.latitude = latitude;
        settings.longitude = longitude;
    } else if (centre) {
        settings.latitude = centre->latitude;
        settings.longitude = centre->longitude;
    } else {
        check.missing(kMissingPosition);
    }

    const std::string_view norad = given(keys.noradId);
    // noradId takes the parse result directly, so an invalid value leaves it unset.
    settings.noradId = NoradId(norad);
    if (!settings.noradId) {
        if (!norad.empty()) {
            check.bad("SIDS_NORAD_ID", norad, kNotANoradId, kNotUsed);
        }
        check.missing("SIDS_NORAD_ID");
    }

    const std::string_view urls = given(keys.urls);
    // An empty SIDS_URL keeps whatever urls the settings start with and is not counted as missing.
    // A given list replaces them with its valid URLs only.
    if (!urls.empty()) {
        settings.urls.clear();
        for (const std::string_view url : SplitAtBlanks(urls)) {
            if (const std::string_view problem = HttpUrlProblem(url); problem.empty()) {
                settings.urls.emplace_back(url);
            } else {
                check.bad("SIDS_URL", UrlForDisplay(url), problem, kNotUsed);
            }
        }
        if (settings.urls.empty()) {
            check.missing("SIDS_URL");
        }
    }

    const std::string_view outbox = given(keys.outboxMb);
    // An empty value keeps the starting size, and so does an invalid one; its message names
    // kDefaultOutboxMegabytes.
    if (!outbox.empty()) {
        if (const std::optional<std::uint32_t> megabytes = OutboxMegabytes(outbox)) {
            settings.outboxMegabytes = *megabytes;
        } else {
            check.bad("SIDS_OUTBOX_MB", outbox, kNotOutboxMegabytes,
                      DecimalText(kDefaultOutboxMegabytes) + " MB apply");
        }
    }

    // Only stored here; ParseStartupSettings later resolves it against the folder of conf.ini.
    settings.caFile = std::string(given(keys.caFile));
    // Must come after the callsign is set, since the default MQTT topic is built from it.
    readDashboardKeys(keys, settings, check);

    // The summary is added only when SIDS is YES, for example "missing STATION_CALLSIGN,
    // SIDS_NORAD_ID". With SIDS off, the missing keys show only in ForwardingSettingsText.
    if (settings.enabled && !settings.missing.empty()) {
        std::string text = "conf.ini: SIDS is YES, but nothing is forwarded: missing ";
        for (std::size_t i = 0; i < settings.missing.size(); ++i) {
            text += i == 0 ? "" : ", ";
            text += settings.missing[i];
        }
        settings.problems.push_back(std::move(text));
    }
    return settings;
}

namespace {

/// Whether `key` is among the dashboard keys whose value cannot be used.
bool unusable(const ForwardingSettings& settings, std::string_view key) {
    return std::ranges::find(settings.unusableKeys, key) != settings.unusableKeys.end();
}

void appendDashboardText(std::string& text, const ForwardingSettings& settings) {
    const MqttSettings& mqtt = settings.mqtt;
    // MQTT gets a line when it is on. When it is off, a line appears only if its host could not be
    // used, so an unset host adds nothing.
    if (mqtt.enabled()) {
        // Host h, port 1883 and topic t give "MQTT: on, to h:1883, topics t/beacon and t/latest".
        text += "MQTT: on, to " + mqtt.host + ':' + DecimalText(mqtt.port) +
                (mqtt.tls ? " with TLS" : "") + ", topics " + mqtt.topic + "/beacon and " +
                mqtt.topic + "/latest";
        if (!mqtt.user.empty()) {
            text += ", as " + mqtt.user;
        }
        text += '\n';
    } else if (unusable(settings, "MQTT_HOST")) {
        text += "MQTT: off (MQTT_HOST cannot be used)\n";
    }
    if (settings.influx.enabled()) {
        // The URL goes through UrlForDisplay, so a user, password or query in it stays hidden.
        text += "InfluxDB: on, to " + UrlForDisplay(settings.influx.url) + '\n';
    } else if (unusable(settings, "INFLUX_URL")) {
        text += "InfluxDB: off (INFLUX_URL cannot be used)\n";
    }
}

}  // namespace

std::string ForwardingSettingsText(const ForwardingSettings& settings) {
    std::string text = "SatNOGS forwarding: ";
    // The lines below read latitude, longitude and noradId through "*", which needs all three set
    // whenever ready() holds.
    if (settings.ready()) {
        text += "on, as " + settings.callsign + " at " + LatitudeText(*settings.latitude) + ' ' +
                LongitudeText(*settings.longitude) + ", NORAD " + DecimalText(*settings.noradId) +
                ", to ";
        // The URLs are separated by single spaces, each shown through UrlForDisplay.
        for (std::size_t i = 0; i < settings.urls.size(); ++i) {
            text += i == 0 ? "" : " ";
            text += UrlForDisplay(settings.urls[i]);
        }
        text += '\n';
        appendDashboardText(text, settings);
        return text;
    }
    // The reasons follow in brackets: SIDS NO with no callsign gives "off (SIDS is not YES;
    // missing STATION_CALLSIGN)".
    text += "off (";
    if (!settings.enabled) {
        text += "SIDS is not YES";
    }
    if (!settings.missing.empty()) {
        // "; " separates only when the SIDS reason came first.
        text += settings.enabled ? "missing " : "; missing ";
        for (std::size_t i = 0; i < settings.missing.size(); ++i) {
            text += i == 0 ? "" : ", ";
            text += settings.missing[i];
        }
    }
    text += ")\n";
    // The dashboard lines are added whether forwarding is on or off.
    appendDashboardText(text, settings);
    return text;
}

}  // namespace zephyra
