// The rules of the keys' values.
#include "config/conf_keys.h"

#include <charconv>

#include "core/text.h"

namespace zephyra {

namespace {

/// A whole decimal number 0..`maximum` and nothing else.
bool wholeNumberUpTo(std::string_view text, std::uint32_t maximum) {
    // from_chars on an unsigned type takes no sign and skips no blank, and the check that it
    // stopped at the end refuses trailing text. With a maximum of 3600, "3600" passes while
    // "3601", "+5", " 5" and "12s" fail; a number too large for 32 bits gives an error code and
    // fails too.
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc{} && stop == end && value <= maximum;
}

/// Whether `value` follows `check`; the URL rules are not asked here.
bool follows(ConfCheck check, std::string_view value) {
    // The two URL rules pass here because ConfKeyProblem checks them itself, before it calls this,
    // and takes their own problem text.
    switch (check) {
        case ConfCheck::None:
        case ConfCheck::HttpUrl:
        case ConfCheck::HttpUrls:
            return true;
        case ConfCheck::ServerHost:
            // Looser than HostName: only a space and "#" are refused, so a tab or another control
            // character passes here but not with IsHostName.
            return value.find_first_of(" #") == std::string_view::npos;
        case ConfCheck::HostName:
            return IsHostName(value);
        case ConfCheck::Port:
            return PortNumber(value).has_value();
        case ConfCheck::ReconnectSeconds:
            return wholeNumberUpTo(value, kMaxReconnectSeconds);
        case ConfCheck::QuietSeconds:
            return wholeNumberUpTo(value, kMaxQuietSeconds);
        case ConfCheck::BaudRate:
            return BaudRate(value).has_value();
        case ConfCheck::InitText:
            return DecodeKissInit(value).has_value();
        case ConfCheck::InitDelay:
            return wholeNumberUpTo(value, kMaxKissInitDelayMs);
        case ConfCheck::YesNo: {
            // The comparison is made in upper case, so "yes", "No" and "YES" all pass.
            const std::string upper = UpperAscii(value);
            return upper == "YES" || upper == "NO";
        }
        case ConfCheck::Callsign:
            return IsCallsign(value);
        case ConfCheck::Locator:
            return LocatorCentre(value).has_value();
        case ConfCheck::Latitude:
            return LatitudeDegrees(value).has_value();
        case ConfCheck::Longitude:
            return LongitudeDegrees(value).has_value();
        case ConfCheck::NoradId:
            return NoradId(value).has_value();
        case ConfCheck::OutboxMegabytes:
            return OutboxMegabytes(value).has_value();
        case ConfCheck::MqttTopic:
            return IsMqttPublishTopic(value);
    }
    // Reached only for a value outside the listed enumerators, which then passes.
    return true;
}

}  // namespace

// A linear search in table order; wellFormed makes each name unique, so the first match is the
// only one, and "tcp_port" finds the TCP_PORT row.
const ConfKey* FindConfKey(std::string_view key) {
    for (const ConfKey& row : kConfKeys) {
        if (EqualsIgnoringCase(row.name, key)) {
            return &row;
        }
    }
    return nullptr;
}

std::string_view ConfKeyProblem(const ConfKey& key, std::string_view value) {
    // An empty value means not set and passes every rule, before any check is asked.
    if (value.empty()) {
        return {};
    }
    // The URL rules name their own problem, since their row's problem text is empty.
    if (key.check == ConfCheck::HttpUrl) {
        return HttpUrlProblem(value);
    }
    if (key.check == ConfCheck::HttpUrls) {
        // The URLs between blanks are checked in their order and the first problem found is given.
        for (const std::string_view url : SplitAtBlanks(value)) {
            if (const std::string_view problem = HttpUrlProblem(url); !problem.empty()) {
                return problem;
            }
        }
        return {};
    }
    // Any other rule gives the row's problem text, or empty when the value follows it.
    return follows(key.check, value) ? std::string_view() : key.problem;
}

}  // namespace zephyra
