// The table of conf.ini's keys: every key in it is taken by the start-up, checked by the same
// rule as the settings dialog checks it, and stands in the example conf.ini.
#include "config/conf_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/conf_ini.h"
#include "config/example_conf_ini.h"
#include "core/text.h"

namespace zephyra {
namespace {

/// A value the start-up takes, and one it names as a problem; keys that take any text have no
/// bad value.
struct KeyValues {
    std::string_view name;
    std::string_view good;
    std::string_view bad;
};

const KeyValues kKeyValues[] = {
    {"IMAGE_PATH", "/tmp/Shots/", {}},
    {"LOG_PATH", "Logs", {}},
    {"TCP_SERVER", "pi.local", "pi #1"},
    {"TCP_PORT", "8001", "0"},
    {"TCP_RECONNECT", "10", "3601"},
    {"TCP_QUIET", "600", "86401"},
    {"KISS_SERIAL", "/dev/ttyACM0", {}},
    {"KISS_BAUD", "19200", "1199"},
    {"KISS_INIT", "KISS ON\\r", "KISS\\q"},
    {"KISS_INIT_DELAY", "1000", "60001"},
    {"KISS_EXIT", "YES", {}},
    {"FOLLOW_NEWEST", "YES", {}},
    {"SCREENSHOT", "NO", {}},
    {"STATION_CALLSIGN", "N0CALL", "N0 CALL"},
    {"STATION_LOCATOR", "JN49cr", "ZZ99"},
    {"STATION_LATITUDE", "49.7", "91"},
    {"STATION_LONGITUDE", "8.2", "181"},
    {"SIDS", "YES", "MAYBE"},
    {"SIDS_NORAD_ID", "99999", "0"},
    {"SIDS_URL", "http://127.0.0.1:9/", "ftp://host/"},
    {"SIDS_OUTBOX_MB", "8", "65537"},
    {"SIDS_CA_FILE", "/etc/ca.pem", {}},
    {"MQTT_HOST", "broker", "a broker"},
    {"MQTT_PORT", "8883", "65536"},
    {"MQTT_TOPIC", "ground/station", "ground/+"},
    {"MQTT_USER", "ana", {}},
    {"MQTT_PASSWORD", "hunter2", {}},
    {"MQTT_TLS", "YES", "MAYBE"},
    {"INFLUX_URL", "http://127.0.0.1:8086/write?db=z", "http://:8086/write"},
    {"INFLUX_TOKEN", "t0ken", {}},
    {"INFLUX_USER", "ana", {}},
    {"INFLUX_PASSWORD", "hunter2", {}},
};

/// What the start-up took from a file, apart from its problems.
std::string Taken(const StartupSettings& settings) {
    const LiveLinkSettings& link = settings.link;
    const auto text = [](const std::optional<std::string>& value) {
        return value ? "\"" + *value + "\"" : std::string("none");
    };
    const auto number = [](const auto& value) {
        return value ? DecimalText(*value) : std::string("none");
    };
    return text(settings.imagePath) + ' ' + text(settings.logPath) + ' ' + text(link.tcpHost) +
           ' ' + number(link.tcpPort) + ' ' + number(link.tcpReconnectSeconds) + ' ' +
           number(link.tcpQuietSeconds) + ' ' + text(link.kissSerial) + ' ' +
           DecimalText(link.kissBaud) + ' ' + link.kissInit + ' ' +
           DecimalText(link.kissInitDelayMs) + ' ' + (link.kissExit ? "exit" : "-") + ' ' +
           (settings.followNewest ? "follow" : "-") + ' ' +
           (settings.screenshotButton ? "button" : "-");
}

TEST(ConfKeysTest, EveryKeyHasItsValuesHere) {
    std::vector<std::string_view> table;
    for (const ConfKey& key : kConfKeys) {
        table.push_back(key.name);
    }
    std::vector<std::string_view> here;
    for (const KeyValues& row : kKeyValues) {
        here.push_back(row.name);
    }
    EXPECT_EQ(here, table);
}

TEST(ConfKeysTest, EveryKeyIsTakenAndCheckedByTheStartUp) {
    const StartupSettings defaults = ParseConfIni("");
    for (const KeyValues& row : kKeyValues) {
        SCOPED_TRACE(row.name);
        const std::string name(row.name);
        ASSERT_NE(nullptr, FindConfKey(name));
        EXPECT_EQ(FindConfKey(name), FindConfKey(LowerAscii(name)));

        // A usable value changes what the start-up takes, and the dialog lets it pass.
        const StartupSettings good = ParseConfIni(name + "=" + std::string(row.good) + "\n");
        EXPECT_TRUE(Taken(good) != Taken(defaults) || !(good.forwarding == defaults.forwarding))
            << Taken(good);
        EXPECT_EQ("", ConfValueProblem(name, row.good));

        if (row.bad.empty()) {
            // Any text goes, and what is not a name stays unnamed.
            EXPECT_EQ("", ConfValueProblem(name, "any \\q # text"));
            continue;
        }
        // A value that breaks the rule is refused by the dialog, and named at start-up.
        EXPECT_NE("", ConfValueProblem(name, row.bad));
        const std::vector<std::string> problems =
            ParseConfIni(name + "=" + std::string(row.bad) + "\n").problems;
        const std::string named = "conf.ini: " + name + " \"" + std::string(row.bad) + "\" ";
        bool found = false;
        for (const std::string& text : problems) {
            found = found || text.starts_with(named);
        }
        EXPECT_TRUE(found) << ::testing::PrintToString(problems);
    }
}

TEST(ConfKeysTest, DefaultsAreWrittenInDecimal) {
    EXPECT_EQ("0", DecimalLiteral<0>::kText);
    EXPECT_EQ("7", DecimalLiteral<7>::kText);
    EXPECT_EQ("10", DecimalLiteral<10>::kText);
    EXPECT_EQ("1883", DecimalLiteral<1883>::kText);
    EXPECT_EQ("4294967295", DecimalLiteral<4294967295>::kText);
    // As the settings dialog shows them while their fields are empty.
    EXPECT_EQ("9600", FindConfKey("KISS_BAUD")->placeholder);
    EXPECT_EQ("0", FindConfKey("KISS_INIT_DELAY")->placeholder);
    EXPECT_EQ("64", FindConfKey("SIDS_OUTBOX_MB")->placeholder);
    EXPECT_EQ("1883", FindConfKey("MQTT_PORT")->placeholder);
}

TEST(ConfKeysTest, TheExampleConfIniHoldsEveryKeyAndNoOther) {
    std::set<std::string> inExample;
    for (std::string_view line : SplitConfLines(kExampleConfIni)) {
        while (line.starts_with('#')) {
            line.remove_prefix(1);
        }
        const std::size_t equals = line.find('=');
        // A comment line of prose holds no "KEY=" at its start.
        if (equals != std::string_view::npos && equals > 0 &&
            line.substr(0, equals).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
                std::string_view::npos) {
            inExample.emplace(line.substr(0, equals));
        }
    }
    for (const ConfKey& key : kConfKeys) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(1u, inExample.erase(std::string(key.name)));
    }
    EXPECT_EQ(std::set<std::string>{}, inExample);
}

}  // namespace
}  // namespace zephyra
