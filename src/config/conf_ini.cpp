// The conf.ini parser.
#include "config/conf_ini.h"

#include <charconv>

#include "core/text.h"

namespace zephyra {

namespace {

/// A whole decimal number 1..65535, nothing else in the text.
std::optional<std::uint16_t> portNumber(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || stop != end || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

/// A whole decimal number 1..`maximum`, nothing else in the text; no value otherwise.
std::optional<std::uint32_t> secondsSetting(std::string_view text, std::uint32_t maximum) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || stop != end || value < 1 || value > maximum) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::vector<std::string_view> SplitConfLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t stop = bytes.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, stop - start));
        start = stop + 1;
        if (bytes[stop] == '\r' && start < bytes.size() && bytes[start] == '\n') {
            ++start;
        }
    }
    return lines;
}

StartupSettings ParseConfIni(std::string_view bytes) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        bytes.remove_prefix(kByteOrderMark.size());
    }

    StartupSettings settings;
    std::string serverValue;  // the values as read so far, for the server text
    std::string portValue;
    auto updateServerText = [&] {
        settings.serverText = "[" + serverValue + ":" + portValue + "]";
        settings.serverTextHistory.push_back(settings.serverText);
    };

    for (const std::string_view line : SplitConfLines(bytes)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string key = UpperAscii(TrimBlanks(line.substr(0, equals)));
        const std::string_view rawValue = TrimBlanks(line.substr(equals + 1));

        if (key == "IMAGE_PATH") {
            // A folder on a case-sensitive file system: the letters stay as written.
            settings.imagePath = std::string(rawValue);
        } else if (key == "LOG_PATH") {
            settings.logPath = std::string(rawValue);
        } else if (key == "TCP_SERVER") {
            serverValue = UpperAscii(rawValue);
            settings.tcpHost = serverValue;
            updateServerText();
        } else if (key == "TCP_PORT") {
            portValue = UpperAscii(rawValue);
            // A value that is no port number leaves no port: the label shows what was written.
            settings.tcpPort = portNumber(portValue);
            updateServerText();
        } else if (key == "TCP_RECONNECT") {
            settings.tcpReconnectSeconds = secondsSetting(rawValue, kMaxReconnectSeconds);
        } else if (key == "TCP_QUIET") {
            settings.tcpQuietSeconds = secondsSetting(rawValue, kMaxQuietSeconds);
        } else if (key == "SCREENSHOT") {
            settings.screenshotButton = UpperAscii(rawValue) == "YES";
        } else if (key == "FOLLOW_NEWEST") {
            settings.followNewest = UpperAscii(rawValue) == "YES";
        }
    }
    return settings;
}

}  // namespace zephyra
