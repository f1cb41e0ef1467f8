// The station's settings: locator centres, degrees, catalogue numbers, callsigns and URLs, the
// forwarding settings made of conf.ini's keys, what they lack and what they cannot use.
#include "config/station_settings.h"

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

const std::nullopt_t none = std::nullopt;

/// Expected degrees are written as the locator grid gives them: fields of 20° by 10°, squares of
/// 2° by 1°, subsquares of 5' by 2.5', and the centre half a step on.
TEST(LocatorCentreTest, CentreOfTheSquare) {
    struct Row {
        const char* locator;
        std::optional<GeoPosition> centre;
    };
    const Row rows[] = {
        {"JN49", GeoPosition{49.5, 9.0}},
        {"jn49", GeoPosition{49.5, 9.0}},
        {"JN49cr", GeoPosition{49.0 + 43.75 / 60, 8.0 + 12.5 / 60}},
        {"JN49CR", GeoPosition{49.0 + 43.75 / 60, 8.0 + 12.5 / 60}},
        {"jn49Cr", GeoPosition{49.0 + 43.75 / 60, 8.0 + 12.5 / 60}},
        {"AA00", GeoPosition{-89.5, -179.0}},
        {"AA00aa", GeoPosition{-90.0 + 1.25 / 60, -180.0 + 2.5 / 60}},
        {"RR99xx", GeoPosition{90.0 - 1.25 / 60, 180.0 - 2.5 / 60}},
        {"FF44", GeoPosition{-35.5, -71.0}},
        {"QF56od", GeoPosition{-34.0 + 8.75 / 60, 151.0 + 12.5 / 60}},
        {"", none},
        {"JN4", none},
        {"JN49c", none},
        {"JN49crx", none},
        {"JN49cr00", none},
        {"SN49", none},
        {"JS49", none},
        {"JN4A", none},
        {"J949", none},
        {"JN49yx", none},
        {"JN49xy", none},
        {"JN49 c", none},
        {" JN49", none},
        {"JN4\xC2\xB9", none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locator);
        const std::optional<GeoPosition> centre = LocatorCentre(row.locator);
        ASSERT_EQ(row.centre.has_value(), centre.has_value());
        if (centre) {
            EXPECT_NEAR(row.centre->latitude, centre->latitude, 1e-9);
            EXPECT_NEAR(row.centre->longitude, centre->longitude, 1e-9);
        }
    }
}

TEST(DegreesTest, SignedDecimalDegreesInRange) {
    struct Row {
        const char* text;
        std::optional<double> latitude;
        std::optional<double> longitude;
    };
    const Row rows[] = {
        {"49.73145", 49.73145, 49.73145},
        {"-33.5", -33.5, -33.5},
        {"+8", 8.0, 8.0},
        {"0", 0.0, 0.0},
        {".5", 0.5, 0.5},
        {"90", 90.0, 90.0},
        {"-90", -90.0, -90.0},
        {"90.000001", none, 90.000001},
        {"180", none, 180.0},
        {"-180", none, -180.0},
        {"180.5", none, none},
        {"", none, none},
        {"49,7", none, none},
        {"1e1", none, none},
        {"49.7N", none, none},
        {" 49", none, none},
        {"--1", none, none},
        {"+-1", none, none},
        {"+", none, none},
        {"nan", none, none},
        {"inf", none, none},
        {"0x10", none, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.latitude, LatitudeDegrees(row.text));
        EXPECT_EQ(row.longitude, LongitudeDegrees(row.text));
    }
}

TEST(StationValuesTest, NumbersCallsignsAndUrls) {
    EXPECT_EQ(std::optional<std::uint32_t>(99999), NoradId("99999"));
    EXPECT_EQ(std::optional<std::uint32_t>(1), NoradId("1"));
    EXPECT_EQ(std::optional<std::uint32_t>(999999999), NoradId("999999999"));
    for (const char* bad : {"", "0", "1000000000", "12a", "-5", "+5", " 5", "5.0", "zephyra"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(std::nullopt, NoradId(bad));
    }
    EXPECT_EQ(std::optional<std::uint32_t>(65536), OutboxMegabytes("65536"));
    for (const char* bad : {"", "0", "65537", "64MB", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(std::nullopt, OutboxMegabytes(bad));
    }

    for (const char* good :
         {"N0CALL", "dl1abc", "DL/N0CALL-5", "my_station.2", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(IsCallsign(good));
    }
    for (const char* bad : {"", "N0 CALL", "N0CALL#", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456",
                            "\xC3\x84RGER", "N0CALL\t", "N0+CALL"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsCallsign(bad));
    }

    for (const char* good :
         {"https://db.satnogs.org/api/telemetry/", "http://127.0.0.1:8080/", "HTTPS://x",
          "https://user:pw@host/path", "http://[::1]:8080/sids", "https://host?x=1"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(IsHttpUrl(good));
    }
    for (const char* bad :
         {"", "ftp://x", "https://", "https:///path", "db.satnogs.org", "http:/x", "https://a b",
          "https://x\x01", "https://user@/p", "https://:8080/", "mailto:x@y", "httpx://y"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsHttpUrl(bad));
    }
}

/// What is wrong with a server's URL, in the words the start-up and the dialog use.
TEST(HttpUrlProblemTest, SchemeHostAndPort) {
    struct Row {
        const char* name;
        const char* url;
        std::string_view problem;
    };
    const Row rows[] = {
        {"Https", "https://db.satnogs.org/api/telemetry/", ""},
        {"SchemeInCapitals", "HTTP://127.0.0.1:8080/sids", ""},
        {"LowestPort", "http://h:1/write?db=z", ""},
        {"HighestPort", "http://h:65535/write?db=z", ""},
        {"UserAndPassword", "https://me:pw@influx.example:8086/write?db=z", ""},
        {"IPv6WithPort", "http://[::1]:8086/write?db=z", ""},
        {"IPv6WithoutPort", "https://[2001:db8::1]/api/telemetry/", ""},
        {"QueryRightAfterTheHost", "https://host?x=1", ""},
        {"PortTooHigh", "http://h:99999/write?db=z", "is a URL whose port is not 1..65535"},
        {"PortZero", "http://h:0/", "is a URL whose port is not 1..65535"},
        {"PortEmpty", "http://h:/write", "is a URL whose port is not 1..65535"},
        {"PortWithLetters", "http://h:80a/", "is a URL whose port is not 1..65535"},
        {"PortWithSign", "http://h:+80/", "is a URL whose port is not 1..65535"},
        {"PortNegative", "http://h:-1/", "is a URL whose port is not 1..65535"},
        {"SecondColon", "http://h:80:81/", "is a URL whose port is not 1..65535"},
        {"IPv6PortTooHigh", "http://[::1]:65536/", "is a URL whose port is not 1..65535"},
        {"PasswordWithASlash", "https://me:p/w@h/write", "is a URL whose port is not 1..65535"},
        {"NoHost", "https://", "is a URL without a host"},
        {"NoHostBeforeThePath", "https:///path", "is a URL without a host"},
        {"OnlyAPort", "https://:8080/", "is a URL without a host"},
        {"OnlyAUser", "https://user@/p", "is a URL without a host"},
        {"EmptyBrackets", "http://[]:80/", "is a URL without a host"},
        {"OtherScheme", "ftp://x", "is not an http or https URL"},
        {"UdpInflux", "udp://127.0.0.1:8089", "is not an http or https URL"},
        {"NoScheme", "db.satnogs.org", "is not an http or https URL"},
        {"OneSlash", "http:/x", "is not an http or https URL"},
        {"SchemeWithoutSlashes", "mailto:x@y", "is not an http or https URL"},
        {"LongerScheme", "httpx://y", "is not an http or https URL"},
        {"Blank", "https://a b", "is not an http or https URL"},
        {"ControlCharacter", "https://x\x01", "is not an http or https URL"},
        {"UnclosedBracket", "http://[::1/write", "is not an http or https URL"},
        {"TextAfterTheBracket", "http://[::1]x/", "is not an http or https URL"},
        {"Empty", "", "is not an http or https URL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.problem, HttpUrlProblem(row.url));
        EXPECT_EQ(row.problem.empty(), IsHttpUrl(row.url));
    }
}

/// Every key that holds URLs names a bad one with what is wrong and never with a secret, and a
/// database whose URL cannot be right is off.
TEST(HttpUrlProblemTest, EveryUrlKeyNamesItsBadUrlWithoutSecrets) {
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> problems;
        bool influxOn;
        std::vector<std::string> sidsUrls;
    };
    const std::vector<std::string> satnogs = {"https://db.satnogs.org/api/telemetry/"};
    const Row rows[] = {
        {"InfluxPortOutOfRange",
         "INFLUX_URL=http://h:99999/write?db=z\r\n",
         {"conf.ini: INFLUX_URL \"http://h:99999/write?...\" is a URL whose port is not "
          "1..65535; nothing is written"},
         false,
         satnogs},
        {"InfluxSecretsInUserAndQuery",
         "INFLUX_URL=https://me:hunter2@h:0/write?db=z&u=me&p=hunter2&token=t0ken\r\n",
         {"conf.ini: INFLUX_URL \"https://...@h:0/write?...\" is a URL whose port is not "
          "1..65535; nothing is written"},
         false,
         satnogs},
        {"InfluxOtherScheme",
         "INFLUX_URL=udp://h:8089?password=hunter2\r\n",
         {"conf.ini: INFLUX_URL \"udp://h:8089?...\" is not an http or https URL; nothing is "
          "written"},
         false,
         satnogs},
        {"InfluxWithoutSchemeHidesTheUser",
         "INFLUX_URL=me:hunter2@h:8086/write?db=z\r\n",
         {"conf.ini: INFLUX_URL \"...@h:8086/write\" is not an http or https URL; nothing is "
          "written"},
         false,
         satnogs},
        {"InfluxPasswordWithASlash",
         "INFLUX_URL=https://me:hun/ter2@h/write?db=z\r\n",
         {"conf.ini: INFLUX_URL \"https://...@h/write?...\" is a URL whose port is not "
          "1..65535; nothing is written"},
         false,
         satnogs},
        {"InfluxPasswordWithAHash",
         "INFLUX_URL=https://me:hun#ter2@h/write?db=z\r\n",
         {"conf.ini: INFLUX_URL \"https://...\" is a URL whose port is not 1..65535; nothing is "
          "written"},
         false,
         satnogs},
        {"InfluxGood", "INFLUX_URL=http://h:8086/write?db=z\r\n", {}, true, satnogs},
        {"SidsOneOfTwoWithoutHost",
         "SIDS_URL=https://db.satnogs.org/api/telemetry/ http://:8080/x\r\n",
         {"conf.ini: SIDS_URL \"http://:8080/x\" is a URL without a host; it is not used"},
         false,
         satnogs},
        {"SidsPortOutOfRangeWithUser",
         "SIDS_URL=https://me:hunter2@h:65536/api/?key=hunter2 http://127.0.0.1:9/\r\n",
         {"conf.ini: SIDS_URL \"https://...@h:65536/api/?...\" is a URL whose port is not "
          "1..65535; it is not used"},
         false,
         {"http://127.0.0.1:9/"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StartupSettings settings = ParseConfIni(row.file);
        std::vector<std::string> problems;
        for (const std::string& problem : settings.problems) {
            EXPECT_EQ(std::string::npos, problem.find("hun")) << problem;
            EXPECT_EQ(std::string::npos, problem.find("t0ken")) << problem;
            problems.push_back(problem);
        }
        EXPECT_EQ(row.problems, problems);
        EXPECT_EQ(row.influxOn, settings.forwarding.influx.enabled());
        EXPECT_EQ(row.sidsUrls, settings.forwarding.urls);
    }
}

TEST(UrlForDisplayTest, LeavesOutUsersAndQueries) {
    struct Row {
        const char* url;
        const char* shown;
    };
    const Row rows[] = {
        {"https://db.satnogs.org/api/telemetry/", "https://db.satnogs.org/api/telemetry/"},
        {"https://user:secret@host:8443/p?token=abc", "https://...@host:8443/p?..."},
        {"http://host?token=abc", "http://host?..."},
        {"https://token@host", "https://...@host"},
        {"ftp://x?pw=1", "ftp://x?..."},
        {"no-scheme?pw=1", "no-scheme"},
        {"https://host/p#token=abc", "https://host/p#..."},
        {"https://me:p/w@host/x", "https://...@host/x"},
        {"me:pw@host:8086/write?db=z", "...@host:8086/write"},
        {"http:/me:pw@host/write", "...@host/write"},
        {"x?u=me:pw@h://y", "..."},
        {"https://me:pa#ss@host/x", "https://..."},
        {"https://me:pa?ss@host/x", "https://..."},
        {"https://h/write?db=z&u=me@example.org", "https://..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(row.shown, UrlForDisplay(row.url));
    }
}

TEST(HemisphereTextTest, FiveDecimalsAndTheLetter) {
    EXPECT_EQ("49.73145N", LatitudeText(49.73145));
    EXPECT_EQ("33.86880S", LatitudeText(-33.8688));
    EXPECT_EQ("0.00000N", LatitudeText(0.0));
    EXPECT_EQ("8.95564E", LongitudeText(8.95564));
    EXPECT_EQ("151.20930W", LongitudeText(-151.2093));
}

/// One file's forwarding settings: what they hold, what is missing and what is named.
struct ForwardingRow {
    const char* name;
    std::string file;
    bool ready;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::vector<std::string> missing;
    std::vector<std::string> problems;
};

class ForwardingSettingsTest : public ::testing::TestWithParam<ForwardingRow> {};

TEST_P(ForwardingSettingsTest, MadeFromConfIni) {
    const ForwardingRow& row = GetParam();
    const ForwardingSettings settings = ParseConfIni(row.file).forwarding;
    EXPECT_EQ(row.ready, settings.ready());
    ASSERT_EQ(row.latitude.has_value(), settings.latitude.has_value());
    ASSERT_EQ(row.longitude.has_value(), settings.longitude.has_value());
    if (row.latitude) {
        EXPECT_NEAR(*row.latitude, *settings.latitude, 1e-9);
        EXPECT_NEAR(*row.longitude, *settings.longitude, 1e-9);
    }
    EXPECT_EQ(row.missing, settings.missing);
    EXPECT_EQ(row.problems, settings.problems);
}

const std::string kStation = "STATION_CALLSIGN=N0CALL\r\nSIDS_NORAD_ID=99999\r\nSIDS=YES\r\n";
const std::string kNotUsed = "; it is not used";
const std::vector<std::string> kNothing;
const std::string kPosition(kMissingPosition);

INSTANTIATE_TEST_SUITE_P(
    Config, ForwardingSettingsTest,
    ::testing::Values(
        ForwardingRow{"NothingSet",
                      "TCP_SERVER=h\r\n",
                      false,
                      none,
                      none,
                      {"STATION_CALLSIGN", kPosition, "SIDS_NORAD_ID"},
                      {}},
        ForwardingRow{"LocatorGivesItsCentre", kStation + "STATION_LOCATOR=JN49\r\n", true, 49.5,
                      9.0, kNothing, kNothing},
        ForwardingRow{"SixCharacterLocatorInLowerCase", kStation + "station_locator = jn49cr \r\n",
                      true, 49.0 + 43.75 / 60, 8.0 + 12.5 / 60, kNothing, kNothing},
        ForwardingRow{"LatitudeAndLongitudeWinOverTheLocator",
                      "STATION_LATITUDE=-33.8688\r\n" + kStation +
                          "STATION_LOCATOR=JN49\r\nSTATION_LONGITUDE= +151.2093 \r\n",
                      true, -33.8688, 151.2093, kNothing, kNothing},
        ForwardingRow{"LastLineWins", kStation + "STATION_LOCATOR=XX\r\nSTATION_LOCATOR=FF44\r\n",
                      true, -35.5, -71.0, kNothing, kNothing},
        ForwardingRow{"SwitchedOffButComplete",
                      "STATION_CALLSIGN=N0CALL\r\nSIDS_NORAD_ID=99999\r\nSTATION_LOCATOR=JN49\r\n"
                      "SIDS=no\r\n",
                      false, 49.5, 9.0, kNothing, kNothing},
        ForwardingRow{"SwitchedOnButIncomplete",
                      "SIDS=yes\r\nSTATION_LOCATOR=JN49\r\n",
                      false,
                      49.5,
                      9.0,
                      {"STATION_CALLSIGN", "SIDS_NORAD_ID"},
                      {"conf.ini: SIDS is YES, but nothing is forwarded: missing STATION_CALLSIGN, "
                       "SIDS_NORAD_ID"}},
        ForwardingRow{"EmptyValuesAreNotGiven",
                      "STATION_CALLSIGN=\r\nSTATION_LOCATOR=\r\nSIDS_NORAD_ID=\r\nSIDS_URL=\r\n"
                      "SIDS_OUTBOX_MB=\r\nSIDS=\r\n",
                      false,
                      none,
                      none,
                      {"STATION_CALLSIGN", kPosition, "SIDS_NORAD_ID"},
                      {}},
        ForwardingRow{"BadLocator",
                      kStation + "STATION_LOCATOR=JN4\r\n",
                      false,
                      none,
                      none,
                      {kPosition},
                      {"conf.ini: STATION_LOCATOR \"JN4\" " + std::string(kNotALocator) + kNotUsed,
                       "conf.ini: SIDS is YES, but nothing is forwarded: missing " + kPosition}},
        ForwardingRow{
            "BadLocatorBesideLatitudeAndLongitude",
            kStation + "STATION_LOCATOR=ZZ99\r\nSTATION_LATITUDE=1\r\nSTATION_LONGITUDE=2\r\n",
            true,
            1.0,
            2.0,
            kNothing,
            {"conf.ini: STATION_LOCATOR \"ZZ99\" " + std::string(kNotALocator) + kNotUsed}},
        ForwardingRow{
            "LatitudeOutOfRangeLeavesTheLocator",
            kStation + "STATION_LOCATOR=JN49\r\nSTATION_LATITUDE=91\r\nSTATION_LONGITUDE=2\r\n",
            true,
            49.5,
            9.0,
            kNothing,
            {"conf.ini: STATION_LATITUDE \"91\" " + std::string(kNotALatitude) + kNotUsed}},
        ForwardingRow{
            "LongitudeOutOfRange",
            kStation + "STATION_LATITUDE=10\r\nSTATION_LONGITUDE=-180.5\r\n",
            false,
            none,
            none,
            {kPosition},
            {"conf.ini: STATION_LONGITUDE \"-180.5\" " + std::string(kNotALongitude) + kNotUsed,
             "conf.ini: SIDS is YES, but nothing is forwarded: missing " + kPosition}},
        ForwardingRow{
            "LatitudeAlone",
            kStation + "STATION_LATITUDE=49.7\r\nSTATION_LOCATOR=JN49\r\n",
            true,
            49.5,
            9.0,
            kNothing,
            {"conf.ini: STATION_LATITUDE \"49.7\" is given without STATION_LONGITUDE" + kNotUsed}},
        ForwardingRow{
            "LongitudeAlone",
            kStation + "STATION_LONGITUDE=8\r\n",
            false,
            none,
            none,
            {kPosition},
            {"conf.ini: STATION_LONGITUDE \"8\" is given without STATION_LATITUDE" + kNotUsed,
             "conf.ini: SIDS is YES, but nothing is forwarded: missing " + kPosition}},
        ForwardingRow{
            "NonNumericNoradId",
            "STATION_CALLSIGN=N0CALL\r\nSTATION_LOCATOR=JN49\r\nSIDS_NORAD_ID=ZEPHYRA\r\n",
            false,
            49.5,
            9.0,
            {"SIDS_NORAD_ID"},
            {"conf.ini: SIDS_NORAD_ID \"ZEPHYRA\" " + std::string(kNotANoradId) + kNotUsed}},
        ForwardingRow{
            "BadCallsign",
            "STATION_CALLSIGN=N0 CALL\r\nSTATION_LOCATOR=JN49\r\nSIDS_NORAD_ID=1\r\n",
            false,
            49.5,
            9.0,
            {"STATION_CALLSIGN"},
            {"conf.ini: STATION_CALLSIGN \"N0 CALL\" " + std::string(kNotACallsign) + kNotUsed}},
        ForwardingRow{
            "UrlThatIsNotHttpIsLeftOut",
            kStation + "STATION_LOCATOR=JN49\r\nSIDS_URL=ftp://x  http://127.0.0.1:9/sids\r\n",
            true,
            49.5,
            9.0,
            kNothing,
            {"conf.ini: SIDS_URL \"ftp://x\" " + std::string(kNotAnHttpUrl) + kNotUsed}},
        ForwardingRow{
            "NoUsableUrl",
            kStation + "STATION_LOCATOR=JN49\r\nSIDS_URL=db.satnogs.org\r\n",
            false,
            49.5,
            9.0,
            {"SIDS_URL"},
            {"conf.ini: SIDS_URL \"db.satnogs.org\" " + std::string(kNotAnHttpUrl) + kNotUsed,
             "conf.ini: SIDS is YES, but nothing is forwarded: missing SIDS_URL"}},
        ForwardingRow{
            "BadUrlIsNamedWithoutItsSecrets",
            kStation + "STATION_LOCATOR=JN49\r\nSIDS_URL=ftp://me:pw@x/?t=1 https://x\r\n",
            true,
            49.5,
            9.0,
            kNothing,
            {"conf.ini: SIDS_URL \"ftp://...@x/?...\" " + std::string(kNotAnHttpUrl) + kNotUsed}},
        ForwardingRow{"BadOutboxSize",
                      kStation + "STATION_LOCATOR=JN49\r\nSIDS_OUTBOX_MB=0\r\n",
                      true,
                      49.5,
                      9.0,
                      kNothing,
                      {"conf.ini: SIDS_OUTBOX_MB \"0\" " + std::string(kNotOutboxMegabytes) +
                       "; 64 MB apply"}},
        ForwardingRow{"SwitchNeitherYesNorNo",
                      "SIDS=ON\r\n",
                      false,
                      none,
                      none,
                      {"STATION_CALLSIGN", kPosition, "SIDS_NORAD_ID"},
                      {"conf.ini: SIDS \"ON\" is neither YES nor NO; nothing is forwarded"}},
        ForwardingRow{"SwitchWithRemark",
                      "STATION_CALLSIGN=N0CALL\r\nSIDS_NORAD_ID=9\r\nSTATION_LOCATOR=JN49\r\n"
                      "SIDS=YES # on\r\n",
                      false,
                      49.5,
                      9.0,
                      kNothing,
                      {"conf.ini: SIDS \"YES # on\" " + std::string(kRemarkProblem) +
                       "; nothing is forwarded"}},
        ForwardingRow{
            "SwitchedOffWithRemarkIsOffAsMeant", "SIDS = NO # later\r\n", false, none, none,
            std::vector<std::string>{"STATION_CALLSIGN", kPosition, "SIDS_NORAD_ID"}, kNothing},
        ForwardingRow{
            "LocatorWithRemark",
            kStation + "STATION_LOCATOR=JN49 # home\r\n",
            false,
            none,
            none,
            {kPosition},
            {"conf.ini: STATION_LOCATOR \"JN49 # home\" " + std::string(kRemarkProblem) + kNotUsed,
             "conf.ini: SIDS is YES, but nothing is forwarded: missing " + kPosition}}),
    RowName());

TEST(ForwardingSettingsTest, ValuesKeepTheirLetterCase) {
    const ForwardingSettings settings =
        ParseConfIni(
            "station_callsign = dl1Abc\r\nSIDS_NORAD_ID=099999\r\nSTATION_LOCATOR=JN49\r\n"
            "SIDS_URL=https://Example.org/Api/ http://127.0.0.1:8080/\r\nSIDS_OUTBOX_MB=128\r\n"
            "SIDS_CA_FILE=~/Certs/Private CA.pem\r\nsids=Yes\r\n")
            .forwarding;
    EXPECT_TRUE(settings.ready());
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ("dl1Abc", settings.callsign);
    EXPECT_EQ(std::optional<std::uint32_t>(99999), settings.noradId);
    EXPECT_EQ((std::vector<std::string>{"https://Example.org/Api/", "http://127.0.0.1:8080/"}),
              settings.urls);
    EXPECT_EQ(128u, settings.outboxMegabytes);
    EXPECT_EQ("~/Certs/Private CA.pem", settings.caFile);
}

TEST(ForwardingSettingsTest, DefaultsWithoutTheKeys) {
    // Settings that no file gave say what is missing as much as an empty file does.
    EXPECT_EQ(ParseConfIni("").forwarding, StartupSettings().forwarding);
    const ForwardingSettings settings = ParseConfIni("").forwarding;
    EXPECT_FALSE(settings.enabled);
    EXPECT_EQ(std::vector<std::string>{"https://db.satnogs.org/api/telemetry/"}, settings.urls);
    EXPECT_EQ(64u, settings.outboxMegabytes);
    EXPECT_EQ("", settings.caFile);
    EXPECT_EQ(std::nullopt, settings.noradId);
}

/// The forwarding problems join the file's other problems, after those named line by line.
TEST(ForwardingSettingsTest, ProblemsReachTheStatusLineList) {
    const StartupSettings settings =
        ParseConfIni("SIDS_NORAD_ID=x\r\nTCP_PORT=0\r\nSTATION_LOCATOR=JN4\r\n");
    EXPECT_EQ((std::vector<std::string>{
                  "conf.ini: TCP_PORT \"0\" is not a port number 1..65535; no port is set",
                  "conf.ini: STATION_LOCATOR \"JN4\" " + std::string(kNotALocator) + kNotUsed,
                  "conf.ini: SIDS_NORAD_ID \"x\" " + std::string(kNotANoradId) + kNotUsed}),
              settings.problems);
}

TEST(DashboardSettingsTest, MadeFromConfIniWithTheirDefaults) {
    struct Row {
        const char* name;
        std::string file;
        MqttSettings mqtt;
        InfluxSettings influx;
        std::vector<std::string> problems;
    };
    const Row rows[] = {
        {"NothingSet", "", {"", 1883, "zephyra5/station", "", "", false}, {}, {}},
        {"TopicFromTheCallsign",
         "MQTT_HOST=broker.local\r\nSTATION_CALLSIGN=dl1Abc\r\n",
         {"broker.local", 1883, "zephyra5/dl1Abc", "", "", false},
         {},
         {}},
        {"EverythingGiven",
         "MQTT_HOST=Broker\r\nMQTT_PORT=8883\r\nMQTT_TOPIC=Shack/Z5\r\nMQTT_USER=Me\r\n"
         "MQTT_PASSWORD=Pa ss#1\r\nMQTT_TLS=yes\r\nINFLUX_URL=http://h:8086/write?db=Z\r\n"
         "INFLUX_TOKEN=T0k\r\nINFLUX_USER=U\r\nINFLUX_PASSWORD=P\r\n",
         {"Broker", 8883, "Shack/Z5", "Me", "Pa ss#1", true},
         {"http://h:8086/write?db=Z", "T0k", "U", "P"},
         {}},
        {"UnusableValues",
         "MQTT_HOST=a b\r\nMQTT_PORT=0\r\nMQTT_TOPIC=z/+\r\nMQTT_TLS=on\r\nINFLUX_URL=x\r\n",
         {"", 1883, "zephyra5/station", "", "", false},
         {},
         {"conf.ini: MQTT_HOST \"a b\" " + std::string(kNotAHostName) + "; nothing is published",
          "conf.ini: MQTT_PORT \"0\" " + std::string(kNotAPort) + "; 1883 applies",
          "conf.ini: MQTT_TOPIC \"z/+\" " + std::string(kNotAnMqttTopic) + "; the default applies",
          "conf.ini: MQTT_TLS \"on\" " + std::string(kNeitherYesNorNo) + "; TLS is not used",
          "conf.ini: INFLUX_URL \"x\" " + std::string(kNotAnHttpUrl) + "; nothing is written"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ForwardingSettings settings = ParseConfIni(row.file).forwarding;
        EXPECT_EQ(row.mqtt, settings.mqtt);
        EXPECT_EQ(row.influx, settings.influx);
        std::vector<std::string> problems;
        for (const std::string& problem : settings.problems) {
            if (!problem.starts_with("conf.ini: SIDS")) {
                problems.push_back(problem);
            }
        }
        EXPECT_EQ(row.problems, problems);
        EXPECT_EQ(row.mqtt.enabled() || row.influx.enabled(), settings.anyTarget());
    }
}

TEST(ForwardingSettingsTextTest, SaysWhatIsMissingOrWhereFramesGo) {
    struct Row {
        const char* name;
        std::string file;
        std::string text;
    };
    const Row rows[] = {
        {"NothingSet", "",
         "SatNOGS forwarding: off (SIDS is not YES; missing STATION_CALLSIGN, STATION_LOCATOR or "
         "STATION_LATITUDE/STATION_LONGITUDE, SIDS_NORAD_ID)\n"},
        {"OnButIncomplete", "SIDS=YES\r\nSTATION_CALLSIGN=N0CALL\r\n",
         "SatNOGS forwarding: off (missing STATION_LOCATOR or STATION_LATITUDE/STATION_LONGITUDE, "
         "SIDS_NORAD_ID)\n"},
        {"CompleteButOff", "STATION_CALLSIGN=N0CALL\r\nSTATION_LOCATOR=JN49\r\nSIDS_NORAD_ID=5\r\n",
         "SatNOGS forwarding: off (SIDS is not YES)\n"},
        {"On", kStation + "STATION_LATITUDE=-33.8688\r\nSTATION_LONGITUDE=-151.2093\r\n",
         "SatNOGS forwarding: on, as N0CALL at 33.86880S 151.20930W, NORAD 99999, to "
         "https://db.satnogs.org/api/telemetry/\n"},
        {"OnToTwoUrlsWithoutTheirSecrets",
         kStation + "STATION_LOCATOR=JN49\r\nSIDS_URL=https://me:pw@a.example/x?key=1 "
                    "http://127.0.0.1:8080/\r\n",
         "SatNOGS forwarding: on, as N0CALL at 49.50000N 9.00000E, NORAD 99999, to "
         "https://...@a.example/x?... http://127.0.0.1:8080/\n"},
        {"DashboardsWithoutTheirSecrets",
         "MQTT_HOST=broker\r\nMQTT_USER=me\r\nMQTT_PASSWORD=s3cret\r\nMQTT_TLS=YES\r\n"
         "INFLUX_URL=https://u:pw@influx.example/write?db=z&p=pw\r\nINFLUX_TOKEN=t0ken\r\n",
         "SatNOGS forwarding: off (SIDS is not YES; missing STATION_CALLSIGN, STATION_LOCATOR or "
         "STATION_LATITUDE/STATION_LONGITUDE, SIDS_NORAD_ID)\n"
         "MQTT: on, to broker:1883 with TLS, topics zephyra5/station/beacon and "
         "zephyra5/station/latest, as me\n"
         "InfluxDB: on, to https://...@influx.example/write?...\n"},
        {"DashboardsWhoseKeysCannotBeUsedAreOff",
         "MQTT_HOST=my broker\r\nINFLUX_URL=http://h:99999/write?db=z\r\n",
         "SatNOGS forwarding: off (SIDS is not YES; missing STATION_CALLSIGN, STATION_LOCATOR or "
         "STATION_LATITUDE/STATION_LONGITUDE, SIDS_NORAD_ID)\n"
         "MQTT: off (MQTT_HOST cannot be used)\n"
         "InfluxDB: off (INFLUX_URL cannot be used)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, ForwardingSettingsText(ParseConfIni(row.file).forwarding));
    }
}

/// The dialog's checks are those of the start-up; an empty value is "not set" and always fine.
TEST(ConfValueProblemTest, SameRulesAsTheStartUp) {
    struct Row {
        const char* key;
        const char* value;
        std::string problem;
    };
    const Row rows[] = {
        {"TCP_SERVER", "soundmodem.local", ""},
        {"TCP_SERVER", "pi # shack", "is not a host name or address"},
        {"TCP_SERVER", "two words", "is not a host name or address"},
        {"TCP_PORT", "8001", ""},
        {"TCP_PORT", " 8001 ", ""},
        {"TCP_PORT", "0", "is not a port number 1..65535"},
        {"TCP_PORT", "80a1", "is not a port number 1..65535"},
        {"TCP_RECONNECT", "0", ""},
        {"TCP_RECONNECT", "3601", "is not whole seconds 0..3600"},
        {"TCP_QUIET", "86400", ""},
        {"TCP_QUIET", "10 # s", "is not whole seconds 0..86400"},
        {"STATION_CALLSIGN", "N0CALL", ""},
        {"STATION_CALLSIGN", "N0 CALL", std::string(kNotACallsign)},
        {"STATION_LOCATOR", "JN49cr", ""},
        {"STATION_LOCATOR", "JN4", std::string(kNotALocator)},
        {"STATION_LATITUDE", "-90", ""},
        {"STATION_LATITUDE", "90.5", std::string(kNotALatitude)},
        {"STATION_LONGITUDE", "180.5", std::string(kNotALongitude)},
        {"SIDS_NORAD_ID", "ZEPHYRA", std::string(kNotANoradId)},
        {"SIDS_URL", "https://a http://b", ""},
        {"SIDS_URL", "https://a ftp://b", std::string(kNotAnHttpUrl)},
        {"SIDS_OUTBOX_MB", "65537", std::string(kNotOutboxMegabytes)},
        {"SIDS", "yes", ""},
        {"SIDS", "ON", std::string(kNeitherYesNorNo)},
        {"SIDS_CA_FILE", "any thing # at all", ""},
        {"MQTT_HOST", "broker.local", ""},
        {"MQTT_HOST", "broker # shack", std::string(kNotAHostName)},
        {"MQTT_PORT", "8883", ""},
        {"MQTT_PORT", "65536", std::string(kNotAPort)},
        {"MQTT_TOPIC", "shack/zephyra 5", ""},
        {"MQTT_TOPIC", "zephyra5/+", std::string(kNotAnMqttTopic)},
        {"MQTT_TOPIC", "zephyra5/#", std::string(kNotAnMqttTopic)},
        {"MQTT_TLS", "no", ""},
        {"MQTT_TLS", "1", std::string(kNeitherYesNorNo)},
        {"INFLUX_URL", "http://127.0.0.1:8086/write?db=z", ""},
        {"INFLUX_URL", "udp://127.0.0.1:8089", std::string(kNotAnHttpUrl)},
        {"INFLUX_URL", "http://127.0.0.1:99999/write?db=z", "is a URL whose port is not 1..65535"},
        {"SIDS_URL", "https://a http://:80/", "is a URL without a host"},
        {"MQTT_PASSWORD", "any # thing", ""},
        {"STATION_LOCATOR", "", ""},
        {"SIDS_NORAD_ID", "  ", ""},
        {"UNKNOWN_KEY", "x # y", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "=" + row.value);
        EXPECT_EQ(row.problem, ConfValueProblem(row.key, row.value));
    }
}

}  // namespace
}  // namespace zephyra
