// Command-line parsing.
#include "app/command_line.h"

#include <charconv>
#include <optional>

#include "core/channel_table.h"
#include "core/history_plot.h"
#include "core/text.h"
#include "core/version.h"

namespace zephyra {

namespace {

CommandLine failure(std::string message) {
    CommandLine line;
    line.mode = CommandLine::Mode::Error;
    line.error = std::move(message);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> args) {
    CommandLine line;
    bool csv = false;
    bool plot = false;
    bool optionsEnded = false;
    std::optional<std::string> plotOnly;  ///< the first plot option seen
    // After an error the rest is only looked through for --csv and --plot, which keep every
    // argument away from the toolkit.
    std::optional<std::string> error;
    const auto fail = [&error](std::string message) {
        if (!error) {
            error = std::move(message);
        }
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--name VALUE" or "--name=VALUE": the value, or no value when it is missing.
        const auto valueOf = [&](std::string_view name) -> std::optional<std::string> {
            if (arg == name) {
                if (i + 1 >= args.size()) {
                    return std::nullopt;
                }
                return args[++i];
            }
            return arg.substr(name.size() + 1);
        };
        const auto isOption = [&arg](std::string_view name) {
            return arg == name ||
                   (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
        };
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            line.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if ((arg == "--help" || arg == "-h") && !error) {
            line.mode = CommandLine::Mode::Help;
            return line;
        } else if (arg == "--version" && !error) {
            line.mode = CommandLine::Mode::Version;
            return line;
        } else if (arg == "--csv") {
            csv = true;
            if (i + 1 >= args.size()) {
                fail("option '--csv' needs an output file (or - for standard output)");
                break;
            }
            line.csvOut = args[++i];
        } else if (arg.starts_with("--csv=")) {
            csv = true;
            line.csvOut = arg.substr(6);
        } else if (isOption("--plot")) {
            plot = true;
            const auto value = valueOf("--plot");
            if (!value || value->empty()) {
                fail("option '--plot' needs an output file");
                continue;
            }
            line.plot.out = *value;
        } else if (isOption("--channel")) {
            plotOnly = plotOnly.value_or("--channel");
            const auto value = valueOf("--channel");
            const auto channel = value ? ChannelOfCaption(*value) : std::nullopt;
            if (!channel) {
                fail("option '--channel' needs a channel caption, such as \"Battery Volt\"" +
                     (value ? "; '" + *value + "' is none" : std::string()));
                continue;
            }
            line.plot.channels.push_back(*channel);
        } else if (isOption("--from") || isOption("--to")) {
            const bool from = isOption("--from");
            const std::string name = from ? "--from" : "--to";
            plotOnly = plotOnly.value_or(name);
            const auto value = valueOf(name);
            const auto time = value ? ParsePlotTime(*value) : std::nullopt;
            if (!time) {
                fail("option '" + name +
                     "' needs a UTC time such as 2022-01-26 or 2022-01-26T12:34:56Z");
                continue;
            }
            (from ? line.plot.from : line.plot.to) = *time;
        } else if (isOption("--size")) {
            plotOnly = plotOnly.value_or("--size");
            const auto value = valueOf("--size");
            if (!value || !ParsePlotSize(*value, line.plot.width, line.plot.height)) {
                fail("option '--size' needs WIDTHxHEIGHT in pixels, each from " +
                     DecimalText(kPlotSizeMin) + " to " + DecimalText(kPlotSizeMax));
                continue;
            }
        } else {
            fail("unknown option '" + arg + "'");
        }
    }
    if (!error && csv && plot) {
        fail("options '--csv' and '--plot' do not go together");
    }
    if (!error && plotOnly && !plot) {
        fail("option '" + *plotOnly + "' goes with '--plot'");
    }
    if (!error && plot && line.plot.from && line.plot.to && *line.plot.from >= *line.plot.to) {
        fail("the time of '--from' must lie before that of '--to'");
    }
    if (error) {
        CommandLine wrong = failure(*error);
        wrong.batch = csv || plot;
        return wrong;
    }
    line.batch = csv || plot;
    if (csv) {
        if (line.csvOut.empty()) {
            return failure("option '--csv' needs an output file (or - for standard output)");
        }
        if (line.files.empty()) {
            return failure("no input files for '--csv'");
        }
        line.mode = CommandLine::Mode::Batch;
    }
    if (plot) {
        if (line.files.empty()) {
            CommandLine wrong = failure("no input files for '--plot'");
            wrong.batch = true;
            return wrong;
        }
        if (line.plot.channels.empty()) {
            line.plot.channels.push_back(kDefaultPlotChannel);
        }
        line.mode = CommandLine::Mode::Plot;
    }
    return line;
}

std::optional<int> ChannelOfCaption(std::string_view caption) {
    for (int c = 0; c < kChannelCount; ++c) {
        if (EqualsIgnoringCase(TrimBlanks(caption),
                               ChannelTable[static_cast<std::size_t>(c)].caption)) {
            return c;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> ParsePlotTime(std::string_view text) {
    if (text.size() == 10) {
        std::string midnight(text);
        midnight += " 00:00:00";
        return ParseUtcMilliseconds(midnight);
    }
    return ParseUtcMilliseconds(text);
}

bool ParsePlotSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return false;
    }
    int w = 0;
    int h = 0;
    const auto whole = [](std::string_view part, int& value) {
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        return ec == std::errc() && end == part.data() + part.size() && value >= kPlotSizeMin &&
               value <= kPlotSizeMax;
    };
    if (!whole(text.substr(0, x), w) || !whole(text.substr(x + 1), h)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

std::string UsageText(std::string_view program) {
    std::string text;
    text += "Usage: ";
    text += program;
    text += " [FILE...]\n       ";
    text += program;
    text += " --csv OUT FILE...\n       ";
    text += program;
    text +=
        " --plot OUT.png [--channel CAPTION]... [--from TIME] [--to TIME] [--size WxH]"
        " FILE...\n\n";
    text +=
        "Decodes the telemetry beacons of the satellite ZEPHYRA-5 from KISS logs (*.kss) and\n"
        "SatNOGS CSV exports (*.csv).\n\n"
        "Without --csv the window opens and the FILEs are opened in it as one batch: KISS logs\n"
        "first, then SatNOGS exports, each in name order. A folder stands for its *.kss and\n"
        "*.csv files (any letter case, not its subfolders).\n\n"
        "Options:\n"
        "  --csv OUT    decode the FILEs without a window and write every beacon as a row of\n"
        "               the CSV report to OUT (- for standard output). OUT is never an input,\n"
        "               and an existing file is replaced only when it is empty or an earlier\n"
        "               report. Inputs are never changed.\n"
        "  --plot OUT   draw the chosen channels of every beacon against its reception time\n"
        "               into the PNG picture OUT, without a window. OUT is never an input, and\n"
        "               an existing file is replaced only when it is empty or a PNG picture.\n"
        "  --channel CAPTION  a channel to draw, by its caption in any letter case (\"Battery\n"
        "               Volt\", the default); may be given more than once\n"
        "  --from TIME, --to TIME  the span to draw, in UTC: 2022-01-26, 2022-01-26 12:34:56\n"
        "               or 2022-01-26T12:34:56Z (default: from the first beacon to the last)\n"
        "  --size WxH   the picture's size in pixels (default 1200x600)\n"
        "  -h, --help   show this help and exit\n"
        "  --version    show the version and exit\n"
        "  --           the arguments after it are files, also those that begin with -\n\n"
        "Exit status: 0 when every file was read whole, 1 when the report is incomplete (a file\n"
        "that cannot be read whole, too little memory, an OUT that cannot be written), 2 for a\n"
        "usage error (also an OUT that may not be replaced).\n";
    return text;
}

std::string VersionText() {
    std::string text(kProgramName);
    text += ' ';
    text += kProgramVersion;
    text += " (";
    text += kProgramDate;
    text += ')';
    return text;
}

}  // namespace zephyra
