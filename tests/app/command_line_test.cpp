// The command line as a table of cases, and the order in which a batch of files is opened.
#include "app/command_line.h"
#include "sources/open_commands.h"

#include <gtest/gtest.h>

namespace zephyra {
namespace {

using Mode = CommandLine::Mode;

// Each row gives the arguments and the expected mode, OUT, files and error text. OUT and files are
// compared only when the mode is not Error.
TEST(CommandLine, ParsesEveryForm) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Mode mode;
        std::string batchOut;
        std::vector<std::string> files;
        std::string error;
    };
    // Options may come before or after the files, and "--csv=VALUE" is the same as "--csv VALUE".
    // A word that looks like an option right after --csv is refused rather than taken as OUT; with
    // "=" it is taken, as in "--csv=-o.csv".
    const Row rows[] = {
        {"NoArguments", {}, Mode::Window, "", {}, ""},
        {"FilesForTheWindow", {"b.kss", "a.csv"}, Mode::Window, "", {"b.kss", "a.csv"}, ""},
        {"Batch", {"--csv", "out.csv", "x.kss"}, Mode::Batch, "out.csv", {"x.kss"}, ""},
        {"BatchToStandardOutput", {"x.kss", "--csv", "-"}, Mode::Batch, "-", {"x.kss"}, ""},
        {"BatchWithEquals",
         {"--csv=o.csv", "x.kss", "y.csv"},
         Mode::Batch,
         "o.csv",
         {"x.kss", "y.csv"},
         ""},
        {"DashDashEndsOptions",
         {"--csv", "o", "--", "--help", "-x"},
         Mode::Batch,
         "o",
         {"--help", "-x"},
         ""},
        {"HelpWins", {"x.kss", "--help"}, Mode::Help, "", {"x.kss"}, ""},
        {"ShortHelp", {"-h"}, Mode::Help, "", {}, ""},
        {"Version", {"--version"}, Mode::Version, "", {}, ""},
        {"UnknownLongOption",
         {"--verbose", "x.kss"},
         Mode::Error,
         "",
         {},
         "unknown option '--verbose'"},
        {"UnknownShortOption", {"-q"}, Mode::Error, "", {}, "unknown option '-q'"},
        {"CsvWithoutItsValue",
         {"x.kss", "--csv"},
         Mode::Error,
         "",
         {"x.kss"},
         "option '--csv' needs an output file (or - for standard output)"},
        {"CsvWithAnEmptyValue",
         {"--csv=", "x.kss"},
         Mode::Error,
         "",
         {},
         "option '--csv' needs an output file (or - for standard output)"},
        {"CsvWithoutInputFiles",
         {"--csv", "o.csv"},
         Mode::Error,
         "",
         {},
         "no input files for '--csv'"},
        {"CsvTwice",
         {"--csv", "a.csv", "--csv", "b.csv", "x.kss"},
         Mode::Error,
         "",
         {},
         "option '--csv' may be given only once"},
        {"CsvTwiceInBothForms",
         {"--csv=a.csv", "x.kss", "--csv", "a.csv"},
         Mode::Error,
         "",
         {},
         "option '--csv' may be given only once"},
        {"CsvFollowedByTheEndOfTheOptions",
         {"--csv", "--", "x.kss"},
         Mode::Error,
         "",
         {},
         "option '--csv' is followed by '--', not by an output file (write ./-- for a file of "
         "that name)"},
        {"CsvFollowedByAnOption",
         {"--csv", "--help", "x.kss"},
         Mode::Error,
         "",
         {},
         "option '--csv' is followed by '--help', not by an output file (write ./--help for a "
         "file of that name)"},
        {"CsvToAFileNamedWithADash",
         {"--csv=-o.csv", "x.kss"},
         Mode::Batch,
         "-o.csv",
         {"x.kss"},
         ""},
        {"SidsFlush", {"--sids-flush"}, Mode::SidsFlush, "", {}, ""},
        {"SidsFlushWithFiles",
         {"--sids-flush", "x.kss"},
         Mode::Error,
         "",
         {},
         "option '--sids-flush' takes no files"},
        {"SidsFlushWithCsv",
         {"--csv", "o.csv", "--sids-flush", "x.kss"},
         Mode::Error,
         "",
         {},
         "option '--sids-flush' does not go with '--csv'"},
        {"SidsFlushTwice",
         {"--sids-flush", "--sids-flush"},
         Mode::Error,
         "",
         {},
         "option '--sids-flush' may be given only once"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = ParseCommandLine(row.args);
        EXPECT_EQ(row.mode, line.mode);
        EXPECT_EQ(row.error, line.error);
        // In Error rows the expected OUT and files are not checked, so CsvWithoutItsValue's x.kss
        // is never compared.
        if (row.mode != Mode::Error) {
            EXPECT_EQ(row.batchOut, line.batchOut);
            EXPECT_EQ(row.files, line.files);
        }
    }
}

// --csv, --json and --influx each set the batch format. Any two of these options together, or one
// of them given twice, is refused.
TEST(CommandLine, EachBatchOptionChoosesItsFormatAndOnlyOneOutputIsWritten) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Mode mode;
        BatchFormat format;
        std::string error;
    };
    // In Error rows BatchFormat::Csv only fills the field and is never compared. The conflict
    // messages name the options alphabetically, whatever order they are given in: "--csv and
    // --json" for a line that gives --json first, and "--influx and --plot" for one that gives
    // --plot first.
    const Row rows[] = {
        {"Csv", {"--csv", "o", "x.kss"}, Mode::Batch, BatchFormat::Csv, ""},
        {"Json", {"--json", "o", "x.kss"}, Mode::Batch, BatchFormat::Json, ""},
        {"JsonWithEquals", {"x.kss", "--json=-"}, Mode::Batch, BatchFormat::Json, ""},
        {"Influx", {"--influx", "-", "x.kss"}, Mode::Batch, BatchFormat::Influx, ""},
        {"InfluxWithoutItsValue",
         {"x.kss", "--influx"},
         Mode::Error,
         BatchFormat::Csv,
         "option '--influx' needs an output file (or - for standard output)"},
        {"JsonWithoutInputFiles",
         {"--json", "o"},
         Mode::Error,
         BatchFormat::Csv,
         "no input files for '--json'"},
        {"InfluxTwice",
         {"--influx", "a", "--influx=b", "x.kss"},
         Mode::Error,
         BatchFormat::Csv,
         "option '--influx' may be given only once"},
        {"InfluxFollowedByAnOption",
         {"--influx", "--json", "x.kss"},
         Mode::Error,
         BatchFormat::Csv,
         "option '--influx' is followed by '--json', not by an output file (write ./--json for a "
         "file of that name)"},
        {"JsonAndCsv",
         {"--json", "a", "--csv", "b", "x.kss"},
         Mode::Error,
         BatchFormat::Csv,
         "options '--csv' and '--json' do not go together"},
        {"InfluxAndPlot",
         {"--plot", "o.png", "--influx", "b", "x.kss"},
         Mode::Error,
         BatchFormat::Csv,
         "options '--influx' and '--plot' do not go together"},
        {"SidsFlushWithJson",
         {"--sids-flush", "--json", "o"},
         Mode::Error,
         BatchFormat::Csv,
         "option '--sids-flush' does not go with '--json'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = ParseCommandLine(row.args);
        EXPECT_EQ(row.mode, line.mode);
        EXPECT_EQ(row.error, line.error);
        // Every row, errors included, names a batch option, and that alone sets line.batch.
        EXPECT_TRUE(line.batch);
        if (row.mode == Mode::Batch) {
            EXPECT_EQ(row.format, line.batchFormat);
        }
    }
}

// In --plot rows, channels are indexes into the caption list (Battery Volt is 2, TX PA Temp is 6),
// times are milliseconds since 1970 UTC, and the size defaults to 1200x600.
TEST(CommandLine, ParsesThePlotOptions) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Mode mode;
        std::vector<int> channels;
        std::optional<std::int64_t> from;
        std::optional<std::int64_t> to;
        int width;
        int height;
        std::string error;
        bool batch;
    };
    // Worked numbers for EveryOption: 2022-01-26 is 1643155200 s, so --from gives 1643155200000
    // ms; 12:34:56 adds 45296 s (12*3600 + 34*60 + 56), so --to gives 1643200496000. Captions
    // match in any letter case and keep their order, giving {6, 2}.
    const Row rows[] = {
        {"Defaults", {"--plot", "o.png", "logs"}, Mode::Plot, {2}, {}, {}, 1200, 600, "", true},
        {"EveryOption",
         {"--plot=o.png", "--channel", "tx pa temp", "--channel=BATTERY VOLT", "--from",
          "2022-01-26", "--to=2022-01-26T12:34:56Z", "--size", "640x480", "a.kss"},
         Mode::Plot,
         {6, 2},
         1643155200000,
         1643200496000,
         640,
         480,
         "",
         true},
        {"UnknownCaption",
         {"--plot", "o.png", "--channel", "Volt", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--channel' needs one of the captions \"OBC Reboots\", \"Reboot Cause\", "
         "\"Battery Volt\", \"Bat Solar Curr\", \"System Curr\", \"Battery Temp\", \"TX PA "
         "Temp\", \"TX Packets\", \"RX Packets\" (any letter case); 'Volt' is none",
         true},
        {"TwoUnitsAndChannelsWithoutOne",
         {"--plot", "o.png", "--channel", "OBC Reboots", "--channel", "Battery Volt", "--channel",
          "rx packets", "a.kss"},
         Mode::Plot,
         {0, 2, 8},
         {},
         {},
         1200,
         600,
         "",
         true},
        {"AThirdUnit",
         {"--plot", "o.png", "--channel", "Battery Volt", "--channel", "System Curr", "--channel",
          "Battery Temp", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--channel': at most two units are drawn, one on each axis; 'Battery Temp' (C) "
         "would be a third beside mV and mA",
         true},
        {"AThirdUnitThatIsNone",
         {"--plot", "o.png", "--channel", "Battery Volt", "--channel", "System Curr", "--channel",
          "TX Packets", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--channel': at most two units are drawn, one on each axis; 'TX Packets' (no "
         "unit) would be a third beside mV and mA",
         true},
        {"PlotTwice",
         {"--plot", "o.png", "--plot=p.png", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--plot' may be given only once",
         true},
        {"FromTwice",
         {"--plot", "o.png", "--from", "2022-01-26", "--from=2022-01-27", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--from' may be given only once",
         true},
        {"PlotFollowedByAnOption",
         {"--plot", "--channel", "Battery Volt", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--plot' is followed by '--channel', not by an output file (write ./--channel "
         "for a file of that name)",
         true},
        {"LocalTime",
         {"--plot", "o.png", "--from", "26.01.2022", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--from' needs a UTC time such as 2022-01-26 or 2022-01-26T12:34:56Z",
         true},
        {"FromAfterTo",
         {"--plot", "o.png", "--from", "2022-01-27", "--to", "2022-01-26", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "the time of '--from' must lie before that of '--to'",
         true},
        {"SizeTooSmall",
         {"--plot", "o.png", "--size", "10x10", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--size' needs WIDTHxHEIGHT in pixels, each from 64 to 8192",
         true},
        {"SizeNotANumber",
         {"--plot", "o.png", "--size", "wide", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--size' needs WIDTHxHEIGHT in pixels, each from 64 to 8192",
         true},
        {"ChannelWithoutPlot",
         {"--channel", "Battery Volt", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--channel' goes with '--plot'",
         false},
        {"PlotAndCsv",
         {"--plot", "o.png", "--csv", "o.csv", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "options '--csv' and '--plot' do not go together",
         true},
        {"PlotWithoutFiles",
         {"--plot", "o.png"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "no input files for '--plot'",
         true},
        {"PlotWithoutItsValue",
         {"a.kss", "--plot"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "option '--plot' needs an output file",
         true},
        {"ToolkitOptionWithPlot",
         {"-platform", "xcb", "--plot", "o.png", "a.kss"},
         Mode::Error,
         {},
         {},
         {},
         0,
         0,
         "unknown option '-platform'",
         true},
    };
    // At most two units are drawn. OBC Reboots and RX Packets, which have no unit, may go beside
    // mV, but "no unit" counts as a unit of its own, so with mV and mA it is refused as a third.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = ParseCommandLine(row.args);
        EXPECT_EQ(row.mode, line.mode);
        EXPECT_EQ(row.error, line.error);
        // line.batch is true in every row that has --plot, errors included, and false only in
        // ChannelWithoutPlot, which has no output option.
        EXPECT_EQ(row.batch, line.batch);
        if (row.mode == Mode::Plot) {
            EXPECT_EQ("o.png", line.plot.out);
            EXPECT_EQ(row.channels, line.plot.channels);
            EXPECT_EQ(row.from, line.plot.from);
            EXPECT_EQ(row.to, line.plot.to);
            EXPECT_EQ(row.width, line.plot.width);
            EXPECT_EQ(row.height, line.plot.height);
        }
    }
}

// The plot format follows OUT's extension in any letter case. "-" and a descriptor path get PNG
// without an extension, while any other name must end in .png or .svg, /dev/null included.
TEST(CommandLine, ThePlotsNameChoosesItsFormatAndATitleMayBeGiven) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Mode mode;
        PlotFormat format;
        std::string title;
        std::string error;
    };
    // A title may start with "-" when it is joined by "=". The literal is split before "C" because
    // the hex escape would otherwise take that letter in as another hex digit.
    const Row rows[] = {
        {"png", {"--plot", "day.png", "a.kss"}, Mode::Plot, PlotFormat::Png, "", ""},
        {"svg", {"--plot=day.svg", "a.kss"}, Mode::Plot, PlotFormat::Svg, "", ""},
        {"any letter case", {"--plot", "DAY.Svg", "a.kss"}, Mode::Plot, PlotFormat::Svg, "", ""},
        {"standard output", {"--plot", "-", "a.kss"}, Mode::Plot, PlotFormat::Png, "", ""},
        {"a descriptor", {"--plot", "/dev/fd/3", "a.kss"}, Mode::Plot, PlotFormat::Png, "", ""},
        {"another extension",
         {"--plot", "day.jpg", "a.kss"},
         Mode::Error,
         PlotFormat::Png,
         "",
         "option '--plot' writes a PNG or an SVG picture: OUT must end in .png or .svg, and "
         "'day.jpg' does not"},
        {"no extension",
         {"--plot", "/dev/null", "a.kss"},
         Mode::Error,
         PlotFormat::Png,
         "",
         "option '--plot' writes a PNG or an SVG picture: OUT must end in .png or .svg, and "
         "'/dev/null' does not"},
        {"a log's name",
         {"--plot", "chart.kss", "a.kss"},
         Mode::Error,
         PlotFormat::Png,
         "",
         "option '--plot' writes a PNG or an SVG picture: OUT must end in .png or .svg, and "
         "'chart.kss' does not"},
        {"a title",
         {"--plot", "day.svg", "--title", "Pass of 26 January", "a.kss"},
         Mode::Plot,
         PlotFormat::Svg,
         "Pass of 26 January",
         ""},
        {"a title with equals",
         {"--title=-5 \xC2\xB0"
          "C",
          "--plot", "day.png", "a.kss"},
         Mode::Plot,
         PlotFormat::Png,
         "-5 \xC2\xB0"
         "C",
         ""},
        {"a title twice",
         {"--plot", "day.png", "--title", "a", "--title=b", "a.kss"},
         Mode::Error,
         PlotFormat::Png,
         "",
         "option '--title' may be given only once"},
        {"a title without its text",
         {"--plot", "day.png", "a.kss", "--title"},
         Mode::Error,
         PlotFormat::Png,
         "",
         "option '--title' needs a text"},
        {"a title without plot",
         {"--title", "Pass", "a.kss"},
         Mode::Error,
         PlotFormat::Png,
         "",
         "option '--title' goes with '--plot'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = ParseCommandLine(row.args);
        EXPECT_EQ(row.mode, line.mode);
        EXPECT_EQ(row.error, line.error);
        // Format and title are compared only in Plot rows; PlotFormat::Png in Error rows is
        // filler.
        if (row.mode == Mode::Plot) {
            EXPECT_EQ(row.format, line.plot.format);
            EXPECT_EQ(row.title, line.plot.title);
        }
    }
}

// line.batch is true whenever --csv appears as an option, even when the line is an error, so no
// argument goes to the toolkit. After "--" the word --csv is a file name and does not count.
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
        // The error names the first unknown option: args[2] when the row starts with --csv and its
        // value, otherwise the first argument.
        EXPECT_EQ("unknown option '" + (args.front() == "--csv" ? args[2] : args.front()) + "'",
                  line.error);
        EXPECT_EQ(batch, line.batch);
    }
}

TEST(CommandLine, EveryOptionThatTakesAValueSaysWhatAMissingOneShouldBe) {
    const std::pair<std::string, std::string> rows[] = {
        {"--csv", "option '--csv' needs an output file (or - for standard output)"},
        {"--json", "option '--json' needs an output file (or - for standard output)"},
        {"--influx", "option '--influx' needs an output file (or - for standard output)"},
        {"--plot", "option '--plot' needs an output file"},
        {"--channel",
         "option '--channel' needs one of the captions \"OBC Reboots\", \"Reboot Cause\", "
         "\"Battery Volt\", \"Bat Solar Curr\", \"System Curr\", \"Battery Temp\", \"TX PA "
         "Temp\", \"TX Packets\", \"RX Packets\" (any letter case)"},
        {"--from", "option '--from' needs a UTC time such as 2022-01-26 or 2022-01-26T12:34:56Z"},
        {"--to", "option '--to' needs a UTC time such as 2022-01-26 or 2022-01-26T12:34:56Z"},
        {"--size", "option '--size' needs WIDTHxHEIGHT in pixels, each from 64 to 8192"},
        {"--title", "option '--title' needs a text"},
    };
    std::vector<std::string> tested;
    for (const auto& [option, message] : rows) {
        SCOPED_TRACE(option);
        // The option comes last, after a file, so its value is missing.
        const CommandLine line = ParseCommandLine(std::vector<std::string>{"a.kss", option});
        EXPECT_EQ(Mode::Error, line.mode);
        EXPECT_EQ(message, line.error);
        tested.push_back(option);
    }
    // A new option that takes a value is a row above as well, and has the code that takes it.
    std::vector<std::string> takingAValue;
    // OptionTable rows that describe a value must have a take function, and rows without one must
    // not. The value-taking names, in table order, must equal the rows tested above, so a new
    // option fails here until it gets a row.
    for (const OptionRow& row : OptionTable()) {
        if (!row.value.empty()) {
            takingAValue.emplace_back(row.names);
        }
        EXPECT_EQ(row.value.empty(), row.take == nullptr) << row.names;
    }
    EXPECT_EQ(tested, takingAValue);
}

// An option that takes no value is unknown when written with "=", even with an empty value, and a
// bare "--=" is not taken as the end of the options.
TEST(CommandLine, AnOptionWithoutAValueIsUnknownWithOne) {
    for (const std::string arg :
         {"--help=x", "-h=", "--version=1", "--sids-flush=yes", "--=a.kss"}) {
        SCOPED_TRACE(arg);
        const CommandLine line = ParseCommandLine(std::vector<std::string>{arg, "a.kss"});
        EXPECT_EQ(Mode::Error, line.mode);
        EXPECT_EQ("unknown option '" + arg + "'", line.error);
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
