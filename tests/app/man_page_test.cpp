// The manual page and --help come from one table of options: every option and exit status is
// in both, and the page the build wrote holds the generated sections.
#include "app/man_page.h"
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "support/test_files.h"

namespace zephyra {
namespace {

const std::string kPage = std::string(ZEPHYRA_BINARY_DIR) + "/dist/zephyra5-decoder.1";

/// Every option of the program, written out here so that a dropped table row shows.
const std::vector<std::string> kEveryOption = {
    "--csv",  "--json",  "--influx",     "--plot", "--channel", "--from",    "--to",
    "--size", "--title", "--sids-flush", "-h",     "--help",    "--version", "--"};

/// `name` as the page writes an option: bold, its hyphens escaped.
std::string RoffOption(std::string_view name) {
    std::string roff = "\\fB";
    for (const char c : name) {
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return roff + "\\fR";
}

TEST(ManPage, EveryOptionIsInTheTableTheHelpAndThePage) {
    if (!std::filesystem::exists(kPage)) {
        GTEST_SKIP() << "the manual page is built with the program only";
    }
    const std::string page = test::ReadBytes(kPage);
    const std::string help = UsageText("zephyra5-decoder");
    std::vector<std::string> tableNames;
    for (const OptionRow& option : OptionTable()) {
        std::string_view names = option.names;
        while (!names.empty()) {
            const std::size_t comma = names.find(", ");
            tableNames.emplace_back(names.substr(0, comma));
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 2);
        }
    }
    EXPECT_EQ(kEveryOption, tableNames);
    const std::string options = page.substr(0, page.find(".SH FILES"));
    for (const std::string& name : tableNames) {
        SCOPED_TRACE(name);
        // At the start of a line of --help, or after the option before it.
        const bool inHelp = help.find("\n  " + name + ' ') != std::string::npos ||
                            help.find("\n  " + name + '\n') != std::string::npos ||
                            help.find("\n  " + name + ',') != std::string::npos ||
                            help.find(", " + name + ' ') != std::string::npos;
        EXPECT_TRUE(inHelp) << help;
        const bool inPage = options.find(".TP\n" + RoffOption(name)) != std::string::npos ||
                            options.find(", " + RoffOption(name)) != std::string::npos;
        EXPECT_TRUE(inPage) << options;
    }
    // --help and the page list the captions --channel takes.
    for (const std::string_view caption : {"\"OBC Reboots\"", "\"TX PA Temp\"", "\"RX Packets\""}) {
        SCOPED_TRACE(caption);
        EXPECT_NE(std::string::npos, help.find(caption));
        std::string roff;
        for (const char c : caption) {
            roff += c == ' ' ? std::string("\\ ") : std::string(1, c);
        }
        EXPECT_NE(std::string::npos, page.find(roff));
    }
    // The sections replaced their markers, and the page holds what the tool makes of them.
    EXPECT_EQ(std::string::npos, page.find(kManOptionsMarker));
    EXPECT_NE(std::string::npos, page.find(".SH OPTIONS\n" + ManOptionsSection() + ".SH FILES"));
    EXPECT_NE(std::string::npos, page.find(ManExitStatusSection() + ".SH EXAMPLES"));
    EXPECT_EQ(std::string::npos, page.find('@'));
}

TEST(ManPage, TheConfigurationSectionDescribesTheConfIniKeys) {
    if (!std::filesystem::exists(kPage)) {
        GTEST_SKIP() << "the manual page is built with the program only";
    }
    const std::string page = test::ReadBytes(kPage);
    EXPECT_EQ(std::vector<std::string>{}, ManConfKeyProblems(page));

    // A key renamed in the page, and the second key of a line dropped, are named.
    std::string changed = page;
    const auto replace = [&changed](std::string_view from, std::string_view to) {
        const std::size_t at = changed.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        changed.replace(at, from.size(), to);
    };
    replace(".BI KISS_BAUD= baud\n", ".BI KISS_BAUDRATE= baud\n");
    replace("\" STATION_LONGITUDE= degrees\n", "\"\n");
    EXPECT_EQ((std::vector<std::string>{
                  "the CONFIGURATION section describes KISS_BAUDRATE, which conf.ini does not "
                  "know",
                  "the CONFIGURATION section does not describe the conf.ini key KISS_BAUD",
                  "the CONFIGURATION section does not describe the conf.ini key "
                  "STATION_LONGITUDE"}),
              ManConfKeyProblems(changed));
    // Only the CONFIGURATION section counts.
    const std::vector<std::string> outside = ManConfKeyProblems(
        ".SH CONFIGURATION\n.BI SIDS= YES\n.SH ENVIRONMENT\n.BI TCP_PORT= port\n");
    const auto names = [&outside](std::string_view problem) {
        return std::ranges::find(outside, problem) != outside.end();
    };
    EXPECT_TRUE(names("the CONFIGURATION section does not describe the conf.ini key TCP_PORT"));
    EXPECT_FALSE(names("the CONFIGURATION section does not describe the conf.ini key SIDS"));
}

/// Whether `text` holds `name` as a whole word: not followed by a letter, nor by a hyphen
/// (also a roff-escaped one, "\\-") that would make it a longer option.
bool HoldsOption(std::string_view text, std::string_view name) {
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
        const std::string_view after = text.substr(at + name.size());
        const bool longer = !after.empty() && (std::isalpha(static_cast<unsigned char>(after[0])) ||
                                               after[0] == '-' || after.starts_with("\\-"));
        if (!longer) {
            return true;
        }
    }
    return false;
}

/// Every mode and every option that goes with one stands in the usage lines of --help and in
/// the page's SYNOPSIS.
TEST(ManPage, EveryOptionIsInTheUsageLinesAndTheSynopsis) {
    if (!std::filesystem::exists(kPage)) {
        GTEST_SKIP() << "the manual page is built with the program only";
    }
    const std::string page = test::ReadBytes(kPage);
    const std::size_t start = page.find(".SH SYNOPSIS\n");
    ASSERT_NE(std::string::npos, start);
    const std::string synopsis = page.substr(start, page.find(".SH DESCRIPTION") - start);
    const std::string help = UsageText("zephyra5-decoder");
    const std::string usage = help.substr(0, help.find("\n\n"));
    for (const std::string& name : kEveryOption) {
        // "-h" is the short form of "--help"; "--" only ends the options.
        if (name == "-h" || name == "--") {
            continue;
        }
        SCOPED_TRACE(name);
        EXPECT_TRUE(HoldsOption(usage, name)) << usage;
        std::string roff;
        for (const char c : name) {
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        EXPECT_TRUE(HoldsOption(synopsis, roff)) << synopsis;
    }
}

/// Every key of conf.ini, written out here so that a key the page leaves out shows.
TEST(ManPage, EveryConfIniKeyIsInTheConfigurationSection) {
    if (!std::filesystem::exists(kPage)) {
        GTEST_SKIP() << "the manual page is built with the program only";
    }
    const std::string page = test::ReadBytes(kPage);
    const std::size_t start = page.find(".SH CONFIGURATION");
    ASSERT_NE(std::string::npos, start);
    const std::string section = page.substr(start, page.find(".SH ENVIRONMENT") - start);
    for (const char* key :
         {"IMAGE_PATH",        "LOG_PATH",         "TCP_SERVER",      "TCP_PORT",
          "TCP_RECONNECT",     "TCP_QUIET",        "KISS_SERIAL",     "KISS_BAUD",
          "KISS_INIT",         "KISS_INIT_DELAY",  "KISS_EXIT",       "FOLLOW_NEWEST",
          "SCREENSHOT",        "STATION_CALLSIGN", "STATION_LOCATOR", "STATION_LATITUDE",
          "STATION_LONGITUDE", "SIDS_NORAD_ID",    "SIDS_URL",        "SIDS",
          "SIDS_OUTBOX_MB",    "SIDS_CA_FILE"}) {
        SCOPED_TRACE(key);
        std::string entry(key);
        entry += "= ";
        // A key of its own, or the second of a pair on one line.
        const bool found = section.find(".BI " + entry) != std::string::npos ||
                           section.find("\" " + entry) != std::string::npos;
        EXPECT_TRUE(found);
    }
}

TEST(ManPage, EveryExitStatusIsInTheHelpAndThePage) {
    const std::string help = UsageText("zephyra5-decoder");
    const std::string section = ManExitStatusSection();
    ASSERT_EQ(3u, ExitStatusTable().size());
    for (const int status : {0, 1, 2}) {
        SCOPED_TRACE(status);
        EXPECT_NE(std::string::npos, help.find("\n  " + std::to_string(status) + "  "));
        EXPECT_NE(std::string::npos, section.find(".TP\n.B " + std::to_string(status) + "\n"));
    }
}

TEST(ManPage, TextBecomesRoff) {
    struct Row {
        const char* name;
        std::string_view text;
        std::string roff;
    };
    const Row rows[] = {
        {"HyphensAndBackslashes", "--to 2022-01-26 a\\b", "\\-\\-to 2022\\-01\\-26 a\\eb"},
        {"ASentenceToALine", "One. Two. 2.5 mV", "One.\nTwo. 2.5 mV"},
        {"ControlCharacterAtALinesStart", "End. .kss files", "End. .kss files"},
        {"ControlCharacterAfterASentence", "End. 'x'", "End. 'x'"},
        {"LeadingDot", ".kss", "\\&.kss"},
        {"QuotedTextStaysOnOneLine", "\"Battery Volt\" or \"TX PA Temp\"",
         "\"Battery\\ Volt\" or \"TX\\ PA\\ Temp\""},
        {"Placeholders", "FILEs to OUT, /dev/fd/N, not PNG or OUTPUT",
         "\\fIFILE\\fRs to \\fIOUT\\fR, /dev/fd/\\fIN\\fR, not PNG or OUTPUT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.roff, RoffText(row.text));
    }
}

TEST(ManPage, APageWithoutAMarkerIsRefused) {
    const std::string options(kManOptionsMarker);
    const std::string status(kManExitStatusMarker);
    EXPECT_FALSE(FillManPage(".SH OPTIONS\n" + options + "\n.SH EXIT STATUS\n"));
    EXPECT_FALSE(FillManPage(".SH EXIT STATUS\n" + status + "\n"));
    EXPECT_EQ(".SH A\n" + ManOptionsSection() + ".SH B\n" + ManExitStatusSection(),
              FillManPage(".SH A\n" + options + "\n.SH B\n" + status + "\n"));
}

}  // namespace
}  // namespace zephyra
