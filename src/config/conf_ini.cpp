// The conf.ini parser.
#include "config/conf_ini.h"

#include <charconv>

#include "config/conf_keys.h"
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
        const bool secret = MayHoldSecret(line);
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

/// Whether the text before the remark in a value would have been a usable value of `key`.
bool usableBeforeRemark(const ConfKey& key, std::optional<std::string_view> beforeRemark) {
    return beforeRemark && !beforeRemark->empty() && ConfKeyProblem(key, *beforeRemark).empty();
}

/// Names a number setting that cannot be used: for its remark when the number before it
/// would do, else by the rule of its key.
void reportNumber(ProblemList& problems, const ConfKey& key, std::string_view value,
                  std::optional<std::string_view> beforeRemark, std::string_view outcome) {
    problems.add(key.name, value,
                 usableBeforeRemark(key, beforeRemark) ? kRemarkProblem : key.problem, outcome);
}

/// Names a folder or a device whose value holds what is most likely a remark: a "#" may be
/// part of such a name, but after a blank it hardly ever is.
void reportRemarkInName(ProblemList& problems, const ConfKey& key, std::string_view value) {
    if (value.find(" #") != std::string_view::npos) {
        problems.add(key.name, value, kRemarkProblem, "it is used whole");
    }
}

/// A YES switch: on when the value is YES. A YES before a remark is named with `outcome`.
bool yesSwitch(ProblemList& problems, const ConfKey& key, std::string_view value,
               std::optional<std::string_view> beforeRemark, std::string_view outcome) {
    const bool on = UpperAscii(value) == "YES";
    if (!on && beforeRemark && UpperAscii(*beforeRemark) == "YES") {
        problems.add(key.name, value, kRemarkProblem, outcome);
    }
    return on;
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
    const LiveLinkSettings& link = settings.link;
    if (!link.usesSerial()) {
        return {};
    }
    return "Live link: serial port " + *link.kissSerial + " @ " + DecimalText(link.kissBaud) +
           " baud (KISS_SERIAL; TCP_SERVER and TCP_PORT are not used)\n";
}

std::string ConfValueProblem(std::string_view key, std::string_view value) {
    const ConfKey* row = FindConfKey(key);
    return row == nullptr ? std::string() : std::string(ConfKeyProblem(*row, TrimBlanks(value)));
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
        const ConfKey* key = FindConfKey(TrimBlanks(line.substr(0, equals)));
        if (key == nullptr) {
            continue;
        }
        const std::string_view rawValue = TrimBlanks(line.substr(equals + 1));
        // The value as the setting takes it: most keys read it in upper case.
        const std::string value = key->keepsCase ? std::string(rawValue) : UpperAscii(rawValue);
        const std::optional<std::string_view> beforeRemark = ValueBeforeRemark(rawValue);
        LiveLinkSettings& link = settings.link;

        switch (key->setting) {
            case ConfSetting::ImagePath:
                settings.imagePath = value;
                reportRemarkInName(problems, *key, rawValue);
                break;
            case ConfSetting::LogPath:
                settings.logPath = value;
                reportRemarkInName(problems, *key, rawValue);
                break;
            case ConfSetting::TcpServer:
                serverValue = value;
                link.tcpHost = serverValue;
                updateServerText();
                if (beforeRemark) {
                    problems.add(key->name, rawValue, kRemarkProblem, "it is used whole");
                }
                break;
            case ConfSetting::TcpPort:
                portValue = value;
                // A value that is no port number leaves no port: the label shows what was
                // written.
                link.tcpPort = PortNumber(portValue);
                updateServerText();
                if (!link.tcpPort && !rawValue.empty()) {
                    reportNumber(problems, *key, rawValue, beforeRemark, "no port is set");
                }
                break;
            case ConfSetting::TcpReconnect:
            case ConfSetting::TcpQuiet: {
                const bool reconnect = key->setting == ConfSetting::TcpReconnect;
                const Seconds seconds =
                    secondsSetting(rawValue, reconnect ? kMaxReconnectSeconds : kMaxQuietSeconds);
                (reconnect ? link.tcpReconnectSeconds : link.tcpQuietSeconds) = seconds.value;
                if (!seconds.valid && !rawValue.empty()) {
                    reportNumber(problems, *key, rawValue, beforeRemark,
                                 reconnect ? "no automatic reconnect" : "no quiet notice");
                }
                break;
            }
            case ConfSetting::KissSerial:
                link.kissSerial = value;
                reportRemarkInName(problems, *key, rawValue);
                break;
            case ConfSetting::KissBaud: {
                const std::optional<std::uint32_t> baud = BaudRate(rawValue);
                link.kissBaud = baud.value_or(kDefaultKissBaud);
                if (!baud && !rawValue.empty()) {
                    reportNumber(problems, *key, rawValue, beforeRemark,
                                 DecimalText(kDefaultKissBaud) + " baud apply");
                }
                break;
            }
            case ConfSetting::KissInit: {
                std::optional<std::string> init = DecodeKissInit(value);
                link.kissInit = init.value_or(std::string());
                if (!init) {
                    problems.add(key->name, rawValue, key->problem, "no init text is sent");
                }
                break;
            }
            case ConfSetting::KissInitDelay: {
                const std::optional<std::uint32_t> delay = initDelay(rawValue);
                link.kissInitDelayMs = delay.value_or(kDefaultKissInitDelayMs);
                if (!delay && !rawValue.empty()) {
                    reportNumber(problems, *key, rawValue, beforeRemark, "no delay");
                }
                break;
            }
            case ConfSetting::KissExit:
                link.kissExit = yesSwitch(problems, *key, rawValue, beforeRemark,
                                          "the leave-KISS frame is not sent");
                break;
            case ConfSetting::FollowNewest:
                settings.followNewest = yesSwitch(problems, *key, rawValue, beforeRemark,
                                                  "the newest record is not followed");
                break;
            case ConfSetting::Screenshot:
                settings.screenshotButton =
                    yesSwitch(problems, *key, rawValue, beforeRemark, "the button is hidden");
                break;
            case ConfSetting::Forwarding:
                // Checked once every line is read: the position takes several keys.
                forwarding.*key->forwardingKey = value;
                break;
        }
    }
    if (settings.link.usesSerial()) {
        // The serial port wins over the TCP server: the label names it.
        settings.serverText =
            "[" + *settings.link.kissSerial + " @ " + DecimalText(settings.link.kissBaud) + "]";
        settings.serverTextHistory.push_back(settings.serverText);
    }
    settings.forwarding = MakeForwardingSettings(forwarding);
    for (const std::string& problem : settings.forwarding.problems) {
        problems.addText(problem);
    }
    return settings;
}

}  // namespace zephyra
