// The command line as a table of cases, and the order in which a batch of files is opened.
#include "app/command_line.h"
#include "sources/open_commands.h"

#include <gtest/gtest.h>

namespace zephyra {
namespace {

using Mode = CommandLine::Mode;

TEST(CommandLine, ParsesEveryForm) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Mode mode;
        std::string csvOut;
        std::vector<std::string> files;
        std::string error;
    };
    const Row rows[] = {
        {"no arguments", {}, Mode::Window, "", {}, ""},
        {"files for the window", {"b.kss", "a.csv"}, Mode::Window, "", {"b.kss", "a.csv"}, ""},
        {"batch", {"--csv", "out.csv", "x.kss"}, Mode::Batch, "out.csv", {"x.kss"}, ""},
        {"batch to standard output", {"x.kss", "--csv", "-"}, Mode::Batch, "-", {"x.kss"}, ""},
        {"batch with equals",
         {"--csv=o.csv", "x.kss", "y.csv"},
         Mode::Batch,
         "o.csv",
         {"x.kss", "y.csv"},
         ""},
        {"dash dash ends options",
         {"--csv", "o", "--", "--help", "-x"},
         Mode::Batch,
         "o",
         {"--help", "-x"},
         ""},
        {"help wins", {"x.kss", "--help"}, Mode::Help, "", {"x.kss"}, ""},
        {"short help", {"-h"}, Mode::Help, "", {}, ""},
        {"version", {"--version"}, Mode::Version, "", {}, ""},
        {"unknown long option",
         {"--verbose", "x.kss"},
         Mode::Error,
         "",
         {},
         "unknown option '--verbose'"},
        {"unknown short option", {"-q"}, Mode::Error, "", {}, "unknown option '-q'"},
        {"csv without its value",
         {"x.kss", "--csv"},
         Mode::Error,
         "",
         {"x.kss"},
         "option '--csv' needs an output file (or - for standard output)"},
        {"csv with an empty value",
         {"--csv=", "x.kss"},
         Mode::Error,
         "",
         {},
         "option '--csv' needs an output file (or - for standard output)"},
        {"csv without input files",
         {"--csv", "o.csv"},
         Mode::Error,
         "",
         {},
         "no input files for '--csv'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = ParseCommandLine(row.args);
        EXPECT_EQ(row.mode, line.mode);
        EXPECT_EQ(row.error, line.error);
        if (row.mode != Mode::Error) {
            EXPECT_EQ(row.csvOut, line.csvOut);
            EXPECT_EQ(row.files, line.files);
        }
    }
}

TEST(CommandLine, AnErrorWithCsvKeepsEveryArgumentFromTheToolkit) {
    const std::pair<std::vector<std::string>, bool> rows[] = {
        {{"--csv", "-", "-x.kss"}, true},
        {{"-x.kss", "--csv", "-"}, true},
        {{"-platform", "offscreen", "--csv=o.csv", "a.kss"}, true},
        {{"-platform", "offscreen", "a.kss"}, false},
        {{"-x.kss", "--", "--csv"}, false},
    };
    for (const auto& [args, batch] : rows) {
        SCOPED_TRACE(args.front());
        const CommandLine line = ParseCommandLine(args);
        EXPECT_EQ(Mode::Error, line.mode);
        EXPECT_EQ("unknown option '" + (args.front() == "--csv" ? args[2] : args.front()) + "'",
                  line.error);
        EXPECT_EQ(batch, line.batch);
    }
}

TEST(CommandLine, BatchOpensKissLogsFirstEachGroupSortedIgnoringCase) {
    const OpenBatch batch = SplitOpenBatch(
        {"/d/c.kss", "/d/Export.CSV", "/d/a.KSS", "/d/b.log", "/d/a.csv", "x.csv.kss"});
    EXPECT_EQ((std::vector<std::string>{"/d/a.KSS", "/d/b.log", "/d/c.kss", "x.csv.kss"}),
              batch.kissFiles);
    EXPECT_EQ((std::vector<std::string>{"/d/a.csv", "/d/Export.CSV"}), batch.csvFiles);
}

}  // namespace
}  // namespace zephyra
