// The conf.ini parser.
#include "config/conf_ini.h"

#include <charconv>

#include "config/conf_values.h"
#include "core/text.h"

namespace zephyra {

namespace {

/// A seconds setting: a whole decimal number 0..`maximum` and nothing else, 0 meaning off.
struct Seconds {
    bool valid = false;
    std::optional<std::uint32_t> value;  ///< no value for 0
};

Seconds secondsSetting(std::string_view text, std::uint32_t maximum) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || stop != end || value > maximum) {
        return {};
    }
    return {true, value == 0 ? std::nullopt : std::optional<std::uint32_t>(value)};
}

constexpr std::string_view kNotABaudRate = "is not a baud rate 1200..921600";
constexpr std::string_view kNotAnInitDelay = "is not whole milliseconds 0..60000";
constexpr std::string_view kBadInitEscape = "has a \"\\\" that is not one of \\r, \\n and \\\\";

/// KISS_INIT_DELAY's value: whole milliseconds 0..kMaxKissInitDelayMs and nothing else.
std::optional<std::uint32_t> initDelay(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || stop != end || value > kMaxKissInitDelayMs) {
        return std::nullopt;
    }
    return value;
}

/// Collects the problems of one file: the first kMaxNamedProblems by name, the rest counted.
class ProblemList {
public:
    explicit ProblemList(StartupSettings& settings) : m_settings(settings) {}

    /// "conf.ini: KEY "value" problem; outcome".
    void add(std::string_view key, std::string_view value, std::string_view problem,
             std::string_view outcome) {
        if (full()) {
            return;
        }
        m_settings.problems.push_back(ConfProblemText(key, value, problem, outcome));
    }

    /// A problem whose text is made already.
    void addText(const std::string& text) {
        if (full()) {
            return;
        }
        m_settings.problems.push_back(text);
    }

    void addLineWithoutEquals(std::size_t number, std::string_view line) {
        if (full()) {
            return;
        }
        // A line that names a secret may hold one, such as "MQTT_PASSWORD hunter2", and so may
        // the user or the query of a URL ("INFLUX_URL http://h/write?db=z&p=hunter2").
        const std::string upper = UpperAscii(line);
        const bool secret = upper.find("_PASSWORD") != std::string::npos ||
                            upper.find("_TOKEN") != std::string::npos ||
                            line.find_first_of("@?") != std::string_view::npos;
        m_settings.problems.push_back(
            "conf.ini: line " + DecimalText(number) + ' ' +
            (secret ? std::string("(hidden: it may hold a secret)") : QuotedConfValue(line)) +
            " has no \"=\"; it is ignored");
    }

private:
    bool full() {
        if (m_settings.problems.size() < kMaxNamedProblems) {
            return false;
        }
        ++m_settings.unnamedProblems;
        return true;
    }

    StartupSettings& m_settings;
};

/// Names a number setting that cannot be used: for its remark when the number before it
/// would do, else for what it is not.
void reportNumber(ProblemList& problems, std::string_view key, std::string_view value,
                  bool usableWithoutRemark, std::string_view notWhat, std::string_view outcome) {
    problems.add(key, value, usableWithoutRemark ? kRemarkProblem : notWhat, outcome);
}

}  // namespace

std::string MoreProblemsText(std::size_t count) {
    return DecimalText(count) + (count == 1 ? " more problem" : " more problems");
}

std::vector<std::string> ProblemLines(std::vector<std::string> named, std::size_t unnamed) {
    if (unnamed > 0) {
        named.push_back("conf.ini: " + MoreProblemsText(unnamed));
    }
    return named;
}

std::optional<std::uint32_t> BaudRate(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || stop != end || value < kMinKissBaud ||
        value > kMaxKissBaud) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> DecodeKissInit(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            decoded += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case 'r':
                decoded += '\r';
                break;
            case 'n':
                decoded += '\n';
                break;
            case '\\':
                decoded += '\\';
                break;
            default:
                return std::nullopt;
        }
    }
    return decoded;
}

std::string LiveLinkText(const StartupSettings& settings) {
    if (!settings.usesSerial()) {
        return {};
    }
    return "Live link: serial port " + *settings.kissSerial + " @ " +
           DecimalText(settings.kissBaud) +
           " baud (KISS_SERIAL; TCP_SERVER and TCP_PORT are not used)\n";
}

std::string ConfValueProblem(std::string_view key, std::string_view value) {
    value = TrimBlanks(value);
    if (value.empty()) {
        return {};
    }
    if (key == "TCP_SERVER") {
        return value.find_first_of(" #") == std::string_view::npos ? std::string()
                                                                   : std::string(kNotAHostName);
    }
    if (key == "TCP_PORT") {
        return PortNumber(value) ? std::string() : std::string(kNotAPort);
    }
    if (key == "TCP_RECONNECT" || key == "TCP_QUIET") {
        const std::uint32_t maximum =
            key == "TCP_RECONNECT" ? kMaxReconnectSeconds : kMaxQuietSeconds;
        return secondsSetting(value, maximum).valid
                   ? std::string()
                   : "is not whole seconds 0.." + DecimalText(maximum);
    }
    if (key == "KISS_BAUD") {
        return BaudRate(value) ? std::string() : std::string(kNotABaudRate);
    }
    if (key == "KISS_INIT_DELAY") {
        return initDelay(value) ? std::string() : std::string(kNotAnInitDelay);
    }
    if (key == "KISS_INIT") {
        return DecodeKissInit(value) ? std::string() : std::string(kBadInitEscape);
    }
    return std::string(ForwardingValueProblem(key, value));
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

    ForwardingKeys forwarding;
    ProblemList problems(settings);
    std::size_t lineNumber = 0;
    for (const std::string_view line : SplitConfLines(bytes)) {
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            if (!TrimBlanks(line).empty()) {
                problems.addLineWithoutEquals(lineNumber, line);
            }
            continue;
        }
        const std::string key = UpperAscii(TrimBlanks(line.substr(0, equals)));
        const std::string_view rawValue = TrimBlanks(line.substr(equals + 1));
        const std::optional<std::string_view> beforeRemark = ValueBeforeRemark(rawValue);

        if (key == "IMAGE_PATH" || key == "LOG_PATH") {
            // A folder on a case-sensitive file system: the letters stay as written. A "#"
            // may be part of a folder's name; after a blank it is most likely a remark.
            (key == "IMAGE_PATH" ? settings.imagePath : settings.logPath) = std::string(rawValue);
            if (rawValue.find(" #") != std::string_view::npos) {
                problems.add(key, rawValue, kRemarkProblem, "it is used whole");
            }
        } else if (key == "TCP_SERVER") {
            serverValue = UpperAscii(rawValue);
            settings.tcpHost = serverValue;
            updateServerText();
            if (beforeRemark) {
                problems.add(key, rawValue, kRemarkProblem, "it is used whole");
            }
        } else if (key == "TCP_PORT") {
            portValue = UpperAscii(rawValue);
            // A value that is no port number leaves no port: the label shows what was written.
            settings.tcpPort = PortNumber(portValue);
            updateServerText();
            if (!settings.tcpPort && !rawValue.empty()) {
                reportNumber(problems, key, rawValue,
                             beforeRemark && PortNumber(*beforeRemark).has_value(), kNotAPort,
                             "no port is set");
            }
        } else if (key == "TCP_RECONNECT" || key == "TCP_QUIET") {
            const bool reconnect = key == "TCP_RECONNECT";
            const std::uint32_t maximum = reconnect ? kMaxReconnectSeconds : kMaxQuietSeconds;
            const Seconds seconds = secondsSetting(rawValue, maximum);
            (reconnect ? settings.tcpReconnectSeconds : settings.tcpQuietSeconds) = seconds.value;
            if (!seconds.valid && !rawValue.empty()) {
                reportNumber(problems, key, rawValue,
                             beforeRemark && secondsSetting(*beforeRemark, maximum).valid,
                             "is not whole seconds 0.." + DecimalText(maximum),
                             reconnect ? "no automatic reconnect" : "no quiet notice");
            }
        } else if (key == "SCREENSHOT") {
            settings.screenshotButton = UpperAscii(rawValue) == "YES";
            if (!settings.screenshotButton && beforeRemark && UpperAscii(*beforeRemark) == "YES") {
                problems.add(key, rawValue, kRemarkProblem, "the button is hidden");
            }
        } else if (std::optional<std::string>* slot = forwarding.find(key)) {
            // Checked once every line is read: the position takes several keys.
            *slot = std::string(rawValue);
        } else if (key == "KISS_SERIAL") {
            // A device path: its letters stay as written.
            settings.kissSerial = std::string(rawValue);
            if (rawValue.find(" #") != std::string_view::npos) {
                problems.add(key, rawValue, kRemarkProblem, "it is used whole");
            }
        } else if (key == "KISS_BAUD") {
            const std::optional<std::uint32_t> baud = BaudRate(rawValue);
            settings.kissBaud = baud.value_or(kDefaultKissBaud);
            if (!baud && !rawValue.empty()) {
                reportNumber(problems, key, rawValue,
                             beforeRemark && BaudRate(*beforeRemark).has_value(), kNotABaudRate,
                             DecimalText(kDefaultKissBaud) + " baud apply");
            }
        } else if (key == "KISS_INIT") {
            // What the TNC is sent keeps its letters.
            std::optional<std::string> init = DecodeKissInit(rawValue);
            settings.kissInit = init.value_or(std::string());
            if (!init) {
                problems.add(key, rawValue, kBadInitEscape, "no init text is sent");
            }
        } else if (key == "KISS_INIT_DELAY") {
            const std::optional<std::uint32_t> delay = initDelay(rawValue);
            settings.kissInitDelayMs = delay.value_or(0);
            if (!delay && !rawValue.empty()) {
                reportNumber(problems, key, rawValue,
                             beforeRemark && initDelay(*beforeRemark).has_value(), kNotAnInitDelay,
                             "no delay");
            }
        } else if (key == "KISS_EXIT") {
            settings.kissExit = UpperAscii(rawValue) == "YES";
            if (!settings.kissExit && beforeRemark && UpperAscii(*beforeRemark) == "YES") {
                problems.add(key, rawValue, kRemarkProblem, "the leave-KISS frame is not sent");
            }
        } else if (key == "FOLLOW_NEWEST") {
            settings.followNewest = UpperAscii(rawValue) == "YES";
            if (!settings.followNewest && beforeRemark && UpperAscii(*beforeRemark) == "YES") {
                problems.add(key, rawValue, kRemarkProblem, "the newest record is not followed");
            }
        }
    }
    if (settings.usesSerial()) {
        // The serial port wins over the TCP server: the label names it.
        settings.serverText =
            "[" + *settings.kissSerial + " @ " + DecimalText(settings.kissBaud) + "]";
        settings.serverTextHistory.push_back(settings.serverText);
    }
    settings.forwarding = MakeForwardingSettings(forwarding);
    for (const std::string& problem : settings.forwarding.problems) {
        problems.addText(problem);
    }
    return settings;
}

}  // namespace zephyra
