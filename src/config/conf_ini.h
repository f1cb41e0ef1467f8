// conf.ini, the start-up settings file in the program's folder: parsed here over the file's
// bytes, without Qt, into the settings the window and the live client take from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/station_settings.h"

namespace zephyra {

inline constexpr std::uint32_t kDefaultKissBaud = 9600;
inline constexpr std::uint32_t kMinKissBaud = 1200;
inline constexpr std::uint32_t kMaxKissBaud = 921600;
inline constexpr std::uint32_t kMaxKissInitDelayMs = 60000;
/// The standard serial speeds from kMinKissBaud to kMaxKissBaud, offered by the settings dialog.
inline constexpr std::array<std::uint32_t, 11> kStandardBaudRates{
    1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

inline constexpr std::uint32_t kDefaultKissInitDelayMs = 0;

/// The live link as conf.ini sets it: the TCP server, or the serial port of a KISS TNC. The
/// settings dialog changes it as a whole.
struct LiveLinkSettings {
    /// TCP_SERVER: the live client's remote host; no value when no line names one.
    std::optional<std::string> tcpHost;
    /// TCP_PORT when the last such line holds a whole number 1..65535; no value otherwise.
    std::optional<std::uint16_t> tcpPort;
    /// TCP_RECONNECT: seconds the live client waits before it connects again after the server
    /// closed the link or an error ended it; no value (no automatic reconnect) when absent, 0,
    /// not a whole number or above 3600.
    std::optional<std::uint32_t> tcpReconnectSeconds;
    /// TCP_QUIET: seconds without a frame after which the status line says so; no value (never)
    /// when absent, 0, not a whole number or above 86400.
    std::optional<std::uint32_t> tcpQuietSeconds;
    /// KISS_SERIAL as written (letter case kept): the serial port of a KISS TNC, opened by the
    /// live client instead of the TCP server when it is not empty.
    std::optional<std::string> kissSerial;
    /// KISS_BAUD: the serial port's speed, kDefaultKissBaud without a usable value.
    std::uint32_t kissBaud = kDefaultKissBaud;
    /// KISS_INIT with its escapes decoded: sent once when the port has opened; empty for none.
    std::string kissInit;
    /// KISS_INIT_DELAY: milliseconds after the opening (and the init text) during which what
    /// arrives is the TNC's echo, not KISS.
    std::uint32_t kissInitDelayMs = kDefaultKissInitDelayMs;
    /// KISS_EXIT: whether the leave-KISS frame C0 FF C0 is sent when the port closes; true
    /// when the last such line is YES.
    bool kissExit = false;

    /// Whether the live link is the serial port of KISS_SERIAL rather than the TCP server.
    bool usesSerial() const { return kissSerial.has_value() && !kissSerial->empty(); }
};

/// What conf.ini configures. Values are upper-cased as read, except the two folders.
struct StartupSettings {
    /// IMAGE_PATH exactly as written (letter case kept); no value keeps the default folder.
    std::optional<std::string> imagePath;
    /// LOG_PATH exactly as written: the folder of the daily logs; a relative one is taken from
    /// the folder that holds conf.ini.
    std::optional<std::string> logPath;
    /// The TCP_… and KISS_… keys.
    LiveLinkSettings link;
    /// The station and its forwarding to the SatNOGS DB (STATION_… and SIDS… keys, their
    /// values in the letter case written); its problems are in `problems` too.
    ForwardingSettings forwarding = MakeForwardingSettings({});
    /// Whether the screenshot button "S" is shown: no SCREENSHOT line, or the last one is YES.
    bool screenshotButton = true;
    /// FOLLOW_NEWEST: whether a live beacon moves the record position to the newest record
    /// when it stood on the newest one; true when the last such line is YES.
    bool followNewest = false;
    /// "[host:port]" as the last TCP_SERVER or TCP_PORT line left it, the values as written;
    /// empty when the file has neither. With a serial port "[device @ baud]" instead.
    std::string serverText;
    /// Every server text in the order the lines set it: the captions the label goes through.
    std::vector<std::string> serverTextHistory;
    /// Each setting that does not do what it seems to, with what applies instead, for the status
    /// line: a value that cannot be used, a remark after a value, a line without "=", a file
    /// that could not be read. Empty values, comments and unknown keys are not named. Those of
    /// the file past the first kMaxNamedProblems are only counted, in `unnamedProblems`.
    std::vector<std::string> problems;
    std::size_t unnamedProblems = 0;
};

inline constexpr std::string_view kConfIniName = "conf.ini";
inline constexpr std::uint32_t kMaxReconnectSeconds = 3600;
inline constexpr std::uint32_t kMaxQuietSeconds = 86400;
/// At most this many problems of one file are named one by one; the rest are counted.
inline constexpr std::size_t kMaxNamedProblems = 100;

/// "N more problems" ("1 more problem").
std::string MoreProblemsText(std::size_t count);

/// The problems as standard error and the status line's tip list them, one to a line: `named`,
/// then "conf.ini: N more problems" when `unnamed` are not named.
std::vector<std::string> ProblemLines(std::vector<std::string> named, std::size_t unnamed);

/// KISS_BAUD's value: a whole decimal number kMinKissBaud..kMaxKissBaud and nothing else.
std::optional<std::uint32_t> BaudRate(std::string_view text);

/// KISS_INIT's text with its escapes decoded: "\r" is CR, "\n" LF and "\\" one backslash. No
/// value when a backslash stands before anything else or at the end.
std::optional<std::string> DecodeKissInit(std::string_view text);

/// For --help and the about box: "Live link: serial port DEVICE @ BAUD baud (...)" and a line
/// end when the live link is a serial port; the empty text for the TCP server.
std::string LiveLinkText(const StartupSettings& settings);

/// Why `value` (blanks around it trimmed) cannot stand for `key`, in the words of the start-up
/// problems ("is not a port number 1..65535"): the rule of the key's row in kConfKeys. Empty
/// when it can, when it is empty (not set) and for keys without a rule.
std::string ConfValueProblem(std::string_view key, std::string_view value);

/// Applies the lines of a conf.ini in order. Empty lines, lines whose very first character is
/// "#", lines without "=" and unknown keys are skipped; the key is the text before the first
/// "=", the value the rest, both with blanks trimmed; keys match in any letter case; a later
/// line overrides an earlier one. A "#" after a value is part of the value. A leading UTF-8
/// byte-order mark is ignored. What cannot be used is named in `problems`.
StartupSettings ParseConfIni(std::string_view bytes);

}  // namespace zephyra
