// The conf.ini parser: comments, blanks, letter case, "=" in values, repeated keys, line ends,
// the server text after each server or port line, and the screenshot switch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/conf_ini.h"
#include "config/conf_values.h"
#include "support/named_rows.h"

namespace zephyra {
namespace {

using test::PrintTo;
using test::RowName;

// One case for the parameterized suite: a conf.ini text and what ParseConfIni should take from it.
// An optional column holds none when no line took effect for that setting.
struct ConfRow {
    const char* name;
    // Raw file text. Line ends may be "\r\n", "\n" or "\r", and a leading byte order mark is
    // skipped, as the BareLineFeeds, BareCarriageReturns and ByteOrderMark rows show.
    std::string file;
    // An empty string differs from none. "IMAGE_PATH=" gives "" (NothingAfterEquals), while a file
    // without the key gives none.
    std::optional<std::string> imagePath;
    std::optional<std::string> host;
    // Stays none unless the value is a number 1..65535 after trimming blanks. "0", "65536", "-1"
    // and "80a1" all give none, and " 65535 " gives 65535.
    std::optional<std::uint16_t> port;
    // True when no SCREENSHOT line appears. Per the rows, only "yes" in any letter case keeps it
    // true: "NO", an empty value and "yes # button on" all turn it off.
    bool screenshotButton;
    // Expected serverTextHistory. Each TCP_SERVER or TCP_PORT line appends "[HOST:PORT]", built
    // from the upper-cased raw texts seen so far, even when the port is refused. For example,
    // "TCP_SERVER=h" then "TCP_PORT=80a1" gives "[H:]" and then "[H:80A1]".
    std::vector<std::string> serverTexts;
};

// Holds no state. GetParam hands each generated test one ConfRow.
class ConfIniTest : public ::testing::TestWithParam<ConfRow> {};

TEST_P(ConfIniTest, AppliesLinesInOrder) {
    const ConfRow& row = GetParam();
    // The file is parsed once, and every setting is then compared, so a row also proves that
    // unrelated settings keep their defaults.
    const StartupSettings settings = ParseConfIni(row.file);
    EXPECT_EQ(row.imagePath, settings.imagePath);
    // The host comes back upper-cased ("localhost" becomes "LOCALHOST"), while image paths keep
    // their letter case.
    EXPECT_EQ(row.host, settings.link.tcpHost);
    EXPECT_EQ(row.port, settings.link.tcpPort);
    EXPECT_EQ(row.screenshotButton, settings.screenshotButton);
    EXPECT_EQ(row.serverTexts, settings.serverTextHistory);
    // serverText must be the last history entry, or "" when the file has no server or port line.
    EXPECT_EQ(row.serverTexts.empty() ? "" : row.serverTexts.back(), settings.serverText);
}

// Converts to every std::optional column type, so rows can leave out a setting with one short
// word.
const std::nullopt_t none = std::nullopt;

// RowName names each generated case after its row's first field. Notable rows: a blank before "#"
// makes the line a setting with an unknown key, not a comment. A tab is not trimmed as a blank, so
// "\tSCREENSHOT=NO" changes nothing. Only the first "=" splits, so "C:\A=B\" survives whole. A
// later bad port clears an earlier good one.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfIniTest,
    ::testing::Values(
        ConfRow{"EmptyFile", "", none, none, none, true, {}},
        ConfRow{"ExampleFile",
                "# comment\r\nTCP_SERVER=127.0.0.1\r\nTCP_PORT=8001\r\nSCREENSHOT=YES\r\n",
                none,
                "127.0.0.1",
                8001,
                true,
                {"[127.0.0.1:]", "[127.0.0.1:8001]"}},
        ConfRow{"LowerCaseServerWithBlanks",
                "tcp_server = localhost\r\n",
                none,
                "LOCALHOST",
                none,
                true,
                {"[LOCALHOST:]"}},
        ConfRow{"PortBeforeServer",
                "TCP_PORT=8001\r\nTCP_SERVER=host\r\n",
                none,
                "HOST",
                8001,
                true,
                {"[:8001]", "[HOST:8001]"}},
        ConfRow{"ImagePathKeepsLetterCase",
                "image_path = /home/ana/shots/\r\n",
                "/home/ana/shots/",
                none,
                none,
                true,
                {}},
        ConfRow{"WindowsImagePathKeepsLetterCase",
                "IMAGE_PATH=c:\\shots\\\r\n",
                "c:\\shots\\",
                none,
                none,
                true,
                {}},
        ConfRow{
            "OnlyFirstEqualsSplits", "IMAGE_PATH=C:\\A=B\\\r\n", "C:\\A=B\\", none, none, true, {}},
        ConfRow{"NothingAfterEquals", "IMAGE_PATH=\r\n", "", none, none, true, {}},
        ConfRow{"SecondImagePathWins",
                "IMAGE_PATH=/a/\r\nIMAGE_PATH=/b/\r\n",
                "/b/",
                none,
                none,
                true,
                {}},
        ConfRow{"ScreenshotLowerCaseYes", "SCREENSHOT=yes\r\n", none, none, none, true, {}},
        ConfRow{"ScreenshotNo", "SCREENSHOT=NO\r\n", none, none, none, false, {}},
        ConfRow{"ScreenshotEmpty", "SCREENSHOT=\r\n", none, none, none, false, {}},
        ConfRow{"ScreenshotWithRemark",
                "SCREENSHOT = yes # button on\r\n",
                none,
                none,
                none,
                false,
                {}},
        ConfRow{"BlankBeforeHashIsSetting",
                " #TCP_SERVER=x\r\n # TCP_SERVER = y\r\n",
                none,
                none,
                none,
                true,
                {}},
        ConfRow{
            "BlankBeforeHashKeyMatches", "SCREENSHOT=NO\r\n #=x\r\n", none, none, none, false, {}},
        ConfRow{"HashFirstIsComment", "#SCREENSHOT=NO\r\n", none, none, none, true, {}},
        ConfRow{"LineWithoutEqualsIgnored",
                "TCP_SERVER\r\nSCREENSHOT NO\r\n",
                none,
                none,
                none,
                true,
                {}},
        ConfRow{"UnknownKeyIgnored", "TCP_HOST=x\r\nPORT=1\r\n", none, none, none, true, {}},
        ConfRow{"TabIsNoBlank", "\tSCREENSHOT=NO\r\n", none, none, none, true, {}},
        ConfRow{"BareLineFeeds",
                "TCP_SERVER=a\nTCP_PORT=2\nSCREENSHOT=NO",
                none,
                "A",
                2,
                false,
                {"[A:]", "[A:2]"}},
        ConfRow{"BareCarriageReturns",
                "TCP_SERVER=a\rTCP_PORT=2\r",
                none,
                "A",
                2,
                true,
                {"[A:]", "[A:2]"}},
        ConfRow{"ByteOrderMark", "\xEF\xBB\xBFSCREENSHOT=NO\r\n", none, none, none, false, {}},
        ConfRow{"PortNotANumber",
                "TCP_SERVER=h\r\nTCP_PORT=80a1\r\n",
                none,
                "H",
                none,
                true,
                {"[H:]", "[H:80A1]"}},
        ConfRow{"PortZero", "TCP_PORT=0\r\n", none, none, none, true, {"[:0]"}},
        ConfRow{"PortTooLarge", "TCP_PORT=65536\r\n", none, none, none, true, {"[:65536]"}},
        ConfRow{"PortLargest", "TCP_PORT= 65535 \r\n", none, none, 65535, true, {"[:65535]"}},
        ConfRow{"PortNegative", "TCP_PORT=-1\r\n", none, none, none, true, {"[:-1]"}},
        ConfRow{"LaterBadPortLeavesNone",
                "TCP_PORT=8001\r\nTCP_PORT=x\r\n",
                none,
                none,
                none,
                true,
                {"[:8001]", "[:X]"}},
        ConfRow{"EmptyServer", "TCP_SERVER=\r\n", none, "", none, true, {"[:]"}}),
    RowName());

/// The two live-link timings: whole seconds within their range, anything else switches off.
TEST(ConfLinkTimingTest, SecondsInRangeOrOff) {
    // reconnect and quiet are the expected TCP_RECONNECT and TCP_QUIET values in seconds. They are
    // none when the key is absent or the value is refused.
    struct Row {
        const char* name;
        std::string file;
        std::optional<std::uint32_t> reconnect;
        std::optional<std::uint32_t> quiet;
    };
    // Accepted ranges are 1..3600 for reconnect and 1..86400 for quiet; zero gives none. "Huge"
    // has twenty digits, past 64-bit range, and must still give none rather than wrap. In
    // "LastLineWins", a bad later value clears an earlier good one, and a good later value
    // replaces a bad one.
    const Row rows[] = {
        {"Absent", "TCP_SERVER=h\r\n", none, none},
        {"Smallest", "TCP_RECONNECT=1\r\nTCP_QUIET=1\r\n", 1, 1},
        {"Largest", "tcp_reconnect = 3600 \r\ntcp_quiet = 86400 \r\n", 3600, 86400},
        {"Zero", "TCP_RECONNECT=0\r\nTCP_QUIET=0\r\n", none, none},
        {"AboveRange", "TCP_RECONNECT=3601\r\nTCP_QUIET=86401\r\n", none, none},
        {"Negative", "TCP_RECONNECT=-5\r\nTCP_QUIET=-5\r\n", none, none},
        {"NotANumber", "TCP_RECONNECT=10s\r\nTCP_QUIET=ten\r\n", none, none},
        {"Empty", "TCP_RECONNECT=\r\nTCP_QUIET=\r\n", none, none},
        {"Huge", "TCP_RECONNECT=99999999999999999999\r\n", none, none},
        {"LastLineWins", "TCP_RECONNECT=5\r\nTCP_RECONNECT=x\r\nTCP_QUIET=x\r\nTCP_QUIET=60\r\n",
         none, 60},
    };
    // All rows share one test, so SCOPED_TRACE adds the row name to any failure message.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StartupSettings settings = ParseConfIni(row.file);
        EXPECT_EQ(row.reconnect, settings.link.tcpReconnectSeconds);
        EXPECT_EQ(row.quiet, settings.link.tcpQuietSeconds);
    }
}

/// Settings that do nothing are named, with what applies instead; values the program can use,
/// empty values, comments and unknown keys are not.
TEST(ConfIniProblemsTest, NamesSettingsThatDoNothing) {
    // Each expected problem reads "conf.ini: KEY \"value\" reason; consequence", in file order.
    // Lines that give none or an empty value add nothing.
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> problems;
    };
    // A "#" after a value is not stripped as a comment. Per the rows, only a "#" with a blank
    // before it is reported: "/a/#1/" passes, while "/shots/ # mine" is named.
    const std::string remark = "holds a remark (a \"#\" after a value is part of it)";
    // TCP_QUIET=0 is not named, even though zero switches the notice off. "SCREENSHOT = NO # off"
    // is not named because the button ends hidden either way. Values past 40 characters are cut
    // and end in "...". ESC and DEL show as "?". A line without "=" is named by its 1-based
    // number, counting comment lines. Its text is hidden when its key may hold a secret, in either
    // letter case.
    const Row rows[] = {
        {"UsableFile",
         "# c\r\nTCP_SERVER=h\r\nTCP_PORT=8001\r\nTCP_RECONNECT=10\r\nTCP_QUIET=0\r\n"
         "SCREENSHOT=no\r\nIMAGE_PATH=/a/#1/\r\nLOG_PATH=~/logs\r\n   \r\n",
         {}},
        {"EmptyValuesSayNone", "TCP_SERVER=\r\nTCP_PORT=\r\nTCP_RECONNECT=\r\nTCP_QUIET= \r\n", {}},
        {"UnknownKeyIsIgnored", "TCP_HOST=x\r\n", {}},
        {"PortNotANumber",
         "TCP_PORT=80a1\r\n",
         {"conf.ini: TCP_PORT \"80a1\" is not a port number 1..65535; no port is set"}},
        {"PortWithRemark",
         "TCP_PORT = 8001 # soundmodem\r\n",
         {"conf.ini: TCP_PORT \"8001 # soundmodem\" " + remark + "; no port is set"}},
        {"ReconnectWithRemark",
         "TCP_RECONNECT = 10 # s\r\n",
         {"conf.ini: TCP_RECONNECT \"10 # s\" " + remark + "; no automatic reconnect"}},
        {"ReconnectOutOfRange",
         "tcp_reconnect = 3601\r\n",
         {"conf.ini: TCP_RECONNECT \"3601\" is not whole seconds 0..3600; no automatic reconnect"}},
        {"BadNumberAndRemark",
         "TCP_QUIET=ten # minutes\r\n",
         {"conf.ini: TCP_QUIET \"ten # minutes\" is not whole seconds 0..86400; no quiet notice"}},
        {"QuietNegative",
         "TCP_QUIET=-5\r\n",
         {"conf.ini: TCP_QUIET \"-5\" is not whole seconds 0..86400; no quiet notice"}},
        {"ScreenshotYesWithRemark",
         "SCREENSHOT = yes # button on\r\n",
         {"conf.ini: SCREENSHOT \"yes # button on\" " + remark + "; the button is hidden"}},
        {"ScreenshotNoWithRemark", "SCREENSHOT = NO # off\r\n", {}},
        {"FoldersAndServerWithRemark",
         "IMAGE_PATH = /shots/ # mine\r\nLOG_PATH=logs #x\r\nTCP_SERVER=pi # shack\r\n",
         {"conf.ini: IMAGE_PATH \"/shots/ # mine\" " + remark + "; it is used whole",
          "conf.ini: LOG_PATH \"logs #x\" " + remark + "; it is used whole",
          "conf.ini: TCP_SERVER \"pi # shack\" " + remark + "; it is used whole"}},
        {"LineWithoutEquals",
         "# c\nSCREENSHOT YES\n",
         {"conf.ini: line 2 \"SCREENSHOT YES\" has no \"=\"; it is ignored"}},
        {"LongValueShortened",
         "TCP_PORT=" + std::string(100, '9') + "\r\n",
         {"conf.ini: TCP_PORT \"" + std::string(40, '9') +
          "...\" is not a port number 1..65535; no port is set"}},
        {"ControlCharactersShownAsQuestionMarks",
         "TCP_PORT=\x1b[2J\x7f\r\n",
         {"conf.ini: TCP_PORT \"?[2J?\" is not a port number 1..65535; no port is set"}},
        {"SecretsAreNeverShown",
         "MQTT_PASSWORD hunter2\r\n#x\r\ninflux_token abc\r\n"
         "SIDS_URL https://h/api?abc\r\nINFLUX_URL https://me:abc@h/write\r\n",
         {"conf.ini: line 1 (hidden: it may hold a secret) has no \"=\"; it is ignored",
          "conf.ini: line 3 (hidden: it may hold a secret) has no \"=\"; it is ignored",
          "conf.ini: line 4 (hidden: it may hold a secret) has no \"=\"; it is ignored",
          "conf.ini: line 5 (hidden: it may hold a secret) has no \"=\"; it is ignored"}},
    };
    // Only the problem list is compared here. The settings taken are covered by the tests above.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.problems, ParseConfIni(row.file).problems);
    }
}

/// A file full of mistakes: the first hundred are named, the rest counted on one more line.
TEST(ConfIniProblemsTest, AHundredNamedAndTheRestCounted) {
    // Builds 105 lines "TCP_PORT=p1" through "TCP_PORT=p105". Each is a refused port and so one
    // problem.
    std::string file;
    std::vector<std::string> named;
    for (int n = 1; n <= 105; ++n) {
        file += "TCP_PORT=p" + std::to_string(n) + "\r\n";
        // Only the first hundred problems are stored as text. The remaining five are only counted.
        if (n <= 100) {
            named.push_back("conf.ini: TCP_PORT \"p" + std::to_string(n) +
                            "\" is not a port number 1..65535; no port is set");
        }
    }
    const StartupSettings settings = ParseConfIni(file);
    EXPECT_EQ(named, settings.problems);
    // 105 problems minus the 100 named ones leaves 5 counted in unnamedProblems.
    EXPECT_EQ(5u, settings.unnamedProblems);

    // ProblemLines adds one summary line after the named ones, and only when the count is nonzero.
    std::vector<std::string> lines = named;
    lines.emplace_back("conf.ini: 5 more problems");
    EXPECT_EQ(lines, ProblemLines(settings.problems, settings.unnamedProblems));

    // Exactly a hundred: nothing is counted.
    const StartupSettings hundred = ParseConfIni(file.substr(0, file.find("TCP_PORT=p101")));
    EXPECT_EQ(named, hundred.problems);
    EXPECT_EQ(0u, hundred.unnamedProblems);
    EXPECT_EQ(named, ProblemLines(hundred.problems, hundred.unnamedProblems));
}

// MoreProblemsText picks the singular for a count of 1. ProblemLines prefixes "conf.ini: " to that
// text.
TEST(ConfIniProblemsTest, MoreProblemsSaysHowMany) {
    EXPECT_EQ("1 more problem", MoreProblemsText(1));
    EXPECT_EQ("104 more problems", MoreProblemsText(104));
    EXPECT_EQ((std::vector<std::string>{"a", "conf.ini: 1 more problem"}), ProblemLines({"a"}, 1));
}

// ConfProblemText joins key, quoted value, reason and consequence, with "; " before the
// consequence.
TEST(ConfProblemTextTest, ValueQuotedOrHiddenForASecret) {
    EXPECT_EQ("conf.ini: TCP_PORT \"x\" is bad; none",
              ConfProblemText("TCP_PORT", "x", "is bad", "none"));
    // For the secret-bearing keys, "(value hidden)" replaces the quoted value, so the secret never
    // reaches the message.
    EXPECT_EQ("conf.ini: MQTT_PASSWORD (value hidden) is bad; none",
              ConfProblemText("MQTT_PASSWORD", "hunter2", "is bad", "none"));
    EXPECT_EQ("conf.ini: INFLUX_TOKEN (value hidden) is bad; none",
              ConfProblemText("INFLUX_TOKEN", "abc", "is bad", "none"));
}

// "\r\n" is one line end, and a lone "\n" or "\r" is one each. So "\n\r" ends two lines and leaves
// the empty line between "b" and "c".
TEST(ConfLinesTest, EveryLineEndCountsOnce) {
    const std::vector<std::string_view> expected = {"a", "b", "", "c", "d"};
    EXPECT_EQ(expected, SplitConfLines("a\r\nb\n\rc\rd"));
    // A final line end adds no empty line after it, and an empty text yields no lines at all.
    EXPECT_EQ(std::vector<std::string_view>{"x"}, SplitConfLines("x\r\n"));
    EXPECT_EQ((std::vector<std::string_view>{"", ""}), SplitConfLines("\r\n\r\n"));
    EXPECT_TRUE(SplitConfLines("").empty());
}

// The key matches in any letter case ("Log_Path"), blanks are trimmed at both ends, and inner
// blanks and letter case are kept. An empty value gives "" rather than none, and a commented-out
// line gives none.
TEST(ConfIniLogPathTest, KeepsLetterCaseAndLastWins) {
    struct Row {
        const char* file;
        std::optional<std::string> logPath;
    };
    const Row rows[] = {
        {"", std::nullopt},
        {"log_path = /home/Ana/KISS Logs/ \r\n", "/home/Ana/KISS Logs/"},
        {"LOG_PATH=logs\r\nLog_Path=Other\r\n", "Other"},
        {"LOG_PATH=\r\n", ""},
        {"#LOG_PATH=/x\r\n", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(row.logPath, ParseConfIni(row.file).logPath);
    }
}

// followNewest is true only for "yes" in any letter case with blanks trimmed. A later "1" after
// "YES" turns it back off, since the last line wins.
TEST(ConfFollowNewestTest, OnlyYesFollows) {
    struct Row {
        const char* name;
        std::string file;
        bool followNewest;
    };
    const Row rows[] = {
        {"Absent", "TCP_SERVER=h\r\n", false},
        {"Yes", "FOLLOW_NEWEST=YES\r\n", true},
        {"LowerCaseWithBlanks", "follow_newest = yes \r\n", true},
        {"No", "FOLLOW_NEWEST=NO\r\n", false},
        {"Empty", "FOLLOW_NEWEST=\r\n", false},
        {"CommentedOut", "#FOLLOW_NEWEST=YES\r\n", false},
        {"LastLineWins", "FOLLOW_NEWEST=YES\r\nFOLLOW_NEWEST=1\r\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.followNewest, ParseConfIni(row.file).followNewest);
    }
}

/// The serial TNC: the device as written, the baud rate, the init text with its escapes
/// decoded, the delay and the leave-KISS switch; a bad value gives its default.
TEST(ConfKissSerialTest, KeysGiveTheSerialLink) {
    // The defaults are 9600 baud, no init text, a 0 ms delay and no leave-KISS frame. serverText
    // becomes "[device @ baud]" whenever a non-empty device is set. This holds in any line order
    // and overrides the TCP label.
    struct Row {
        const char* name;
        std::string file;
        std::optional<std::string> device;
        std::uint32_t baud;
        std::string init;
        std::uint32_t initDelayMs;
        bool exitFrame;
        std::string serverText;
    };
    // A bad baud outside 1200..921600 gives 9600, even after an earlier good value. An unknown
    // escape or a lone trailing backslash empties the init text. The delay ranges over 0..60000
    // ms. Only "yes" turns on the leave-KISS frame. An empty device keeps the TCP label, so the
    // file gives "[:2]".
    const Row rows[] = {
        {"Absent", "TCP_SERVER=h\r\nTCP_PORT=1\r\n", none, 9600, "", 0, false, "[H:1]"},
        {"DeviceAlone", "KISS_SERIAL=/dev/ttyACM0\r\n", "/dev/ttyACM0", 9600, "", 0, false,
         "[/dev/ttyACM0 @ 9600]"},
        {"DeviceKeepsLetterCase", "kiss_serial = /dev/serial/by-id/usb-Mobilinkd_TNC3 \r\n",
         "/dev/serial/by-id/usb-Mobilinkd_TNC3", 9600, "", 0, false,
         "[/dev/serial/by-id/usb-Mobilinkd_TNC3 @ 9600]"},
        {"WinsOverTheServerInTheLabel",
         "KISS_BAUD=115200\r\nKISS_SERIAL=/dev/rfcomm0\r\nTCP_SERVER=h\r\nTCP_PORT=1\r\n",
         "/dev/rfcomm0", 115200, "", 0, false, "[/dev/rfcomm0 @ 115200]"},
        {"Everything",
         "KISS_SERIAL=/dev/ttyUSB0\r\nKISS_BAUD=1200\r\nKISS_INIT=KISS ON\\rRESTART\\r\r\n"
         "KISS_INIT_DELAY=1500\r\nKISS_EXIT=yes\r\n",
         "/dev/ttyUSB0", 1200, "KISS ON\rRESTART\r", 1500, true, "[/dev/ttyUSB0 @ 1200]"},
        {"EscapesAndLetterCase", "KISS_INIT=int kiss\\n\\\\x\\r\r\n", none, 9600, "int kiss\n\\x\r",
         0, false, ""},
        {"HighestBaud", "KISS_BAUD=921600\r\n", none, 921600, "", 0, false, ""},
        {"BaudTooLow", "KISS_BAUD=1199\r\n", none, 9600, "", 0, false, ""},
        {"BaudTooHigh", "KISS_BAUD=921601\r\n", none, 9600, "", 0, false, ""},
        {"LaterBadBaudGivesTheDefault", "KISS_BAUD=4800\r\nKISS_BAUD=fast\r\n", none, 9600, "", 0,
         false, ""},
        {"UnknownEscapeSendsNothing", "KISS_INIT=KISS\\tON\r\n", none, 9600, "", 0, false, ""},
        {"LoneBackslashAtTheEndSendsNothing", "KISS_INIT=KISS ON\\\r\n", none, 9600, "", 0, false,
         ""},
        {"DelayTooLong", "KISS_INIT_DELAY=60001\r\n", none, 9600, "", 0, false, ""},
        {"LongestDelay", "KISS_INIT_DELAY=60000\r\n", none, 9600, "", 60000, false, ""},
        {"ExitOnlyWithYes", "KISS_EXIT=1\r\n", none, 9600, "", 0, false, ""},
        {"EmptyDeviceIsNone", "KISS_SERIAL=\r\nTCP_PORT=2\r\n", "", 9600, "", 0, false, "[:2]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StartupSettings settings = ParseConfIni(row.file);
        EXPECT_EQ(row.device, settings.link.kissSerial);
        EXPECT_EQ(row.baud, settings.link.kissBaud);
        EXPECT_EQ(row.init, settings.link.kissInit);
        EXPECT_EQ(row.initDelayMs, settings.link.kissInitDelayMs);
        EXPECT_EQ(row.exitFrame, settings.link.kissExit);
        EXPECT_EQ(row.serverText, settings.serverText);
        // usesSerial is expected true only when the device is present and non-empty. An empty
        // KISS_SERIAL therefore leaves the TCP link in use.
        EXPECT_EQ(row.device.has_value() && !row.device->empty(), settings.link.usesSerial());
    }
}

// The consequence names what applies instead, for example "9600 baud apply" or "no delay". Empty
// values are not named.
TEST(ConfKissSerialTest, BadValuesAreNamedWithTheirDefault) {
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> problems;
    };
    // The same remark rule applies to serial keys. KISS_SERIAL is used whole with its remark, like
    // the folders and the server.
    const std::string remark = "holds a remark (a \"#\" after a value is part of it)";
    const Row rows[] = {
        {"UsableFile",
         "KISS_SERIAL=/dev/ttyACM0\r\nKISS_BAUD=57600\r\nKISS_INIT=KISS ON\\r\r\n"
         "KISS_INIT_DELAY=0\r\nKISS_EXIT=NO\r\n",
         {}},
        {"EmptyValuesSayNone",
         "KISS_SERIAL=\r\nKISS_BAUD=\r\nKISS_INIT=\r\nKISS_INIT_DELAY=\r\n",
         {}},
        {"BaudNotANumber",
         "KISS_BAUD=9600bd\r\n",
         {"conf.ini: KISS_BAUD \"9600bd\" is not a baud rate 1200..921600; 9600 baud apply"}},
        {"BaudWithRemark",
         "KISS_BAUD = 38400 # TNC-Pi\r\n",
         {"conf.ini: KISS_BAUD \"38400 # TNC-Pi\" " + remark + "; 9600 baud apply"}},
        {"DelayOutOfRange",
         "KISS_INIT_DELAY=-1\r\n",
         {"conf.ini: KISS_INIT_DELAY \"-1\" is not whole milliseconds 0..60000; no delay"}},
        {"UnknownEscape",
         "KISS_INIT=KISS\\tON\r\n",
         {"conf.ini: KISS_INIT \"KISS\\tON\" has a \"\\\" that is not one of \\r, \\n and \\\\; "
          "no init text is sent"}},
        {"ExitYesWithRemark",
         "KISS_EXIT = yes # leave KISS\r\n",
         {"conf.ini: KISS_EXIT \"yes # leave KISS\" " + remark +
          "; the leave-KISS frame is not sent"}},
        {"DeviceWithRemark",
         "KISS_SERIAL=/dev/ttyUSB0 # Kenwood\r\n",
         {"conf.ini: KISS_SERIAL \"/dev/ttyUSB0 # Kenwood\" " + remark + "; it is used whole"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.problems, ParseConfIni(row.file).problems);
    }
}

// DecodeKissInit returns nullopt for any escape other than \r, \n or \\, for upper-case \R, and
// for a backslash at the end. Decoding runs left to right over the input, so "\\\\r" yields a
// backslash followed by the letter r.
TEST(ConfKissSerialTest, InitEscapesDecode) {
    struct Row {
        const char* name;
        std::string_view text;
        std::optional<std::string> decoded;
    };
    const Row rows[] = {
        {"Plain", "KISS ON", "KISS ON"},
        {"Empty", "", ""},
        {"CarriageReturn", "\\r", "\r"},
        {"LineFeed", "A\\nB", "A\nB"},
        {"Backslash", "\\\\", "\\"},
        {"BackslashThenLetter", "\\\\r", "\\r"},
        {"Unknown", "\\t", std::nullopt},
        {"UpperCaseIsUnknown", "\\R", std::nullopt},
        {"LoneAtTheEnd", "ON\\", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.decoded, DecodeKissInit(row.text));
    }
}

// ConfValueProblem returns only the reason text, without key, value or consequence, or "" when the
// value passes. A non-standard baud such as 250000 passes because it lies within range.
TEST(ConfKissSerialTest, ValueRulesOfTheDialog) {
    struct Row {
        const char* name;
        std::string_view key;
        std::string_view value;
        std::string problem;
    };
    const Row rows[] = {
        {"BaudFine", "KISS_BAUD", "115200", ""},
        {"BaudNonStandardInRange", "KISS_BAUD", "250000", ""},
        {"BaudBad", "KISS_BAUD", "300", "is not a baud rate 1200..921600"},
        {"DelayFine", "KISS_INIT_DELAY", "2000", ""},
        {"DelayBad", "KISS_INIT_DELAY", "2 s", "is not whole milliseconds 0..60000"},
        {"InitFine", "KISS_INIT", "KISS ON\\r", ""},
        {"InitBad", "KISS_INIT", "\\x", "has a \"\\\" that is not one of \\r, \\n and \\\\"},
        {"DeviceAnything", "KISS_SERIAL", "/dev/ttyS0", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.problem, ConfValueProblem(row.key, row.value));
    }
}

// LiveLinkText is empty for a TCP link. For a serial port it gives one newline-ended line naming
// device and baud, and states that the TCP keys are not used.
TEST(ConfKissSerialTest, LiveLinkLineOnlyForASerialPort) {
    EXPECT_EQ("", LiveLinkText(ParseConfIni("TCP_SERVER=h\r\nTCP_PORT=1\r\n")));
    EXPECT_EQ(
        "Live link: serial port /dev/ttyACM0 @ 19200 baud (KISS_SERIAL; TCP_SERVER and TCP_PORT "
        "are not used)\n",
        LiveLinkText(ParseConfIni("KISS_SERIAL=/dev/ttyACM0\r\nKISS_BAUD=19200\r\n")));
}

}  // namespace
}  // namespace zephyra
