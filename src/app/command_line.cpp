// Command-line parsing.
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "app/out_file.h"
#include "core/channel_table.h"
#include "core/clock.h"
#include "core/history_plot.h"
#include "core/text.h"
#include "core/version.h"

namespace zephyra {

namespace {

constexpr std::array<OptionHelp, 13> kOptions{{
    {"--csv", "OUT",
     "Decode the FILEs without a window and write every beacon as a row of the CSV report to "
     "OUT. OUT is never an input, and a folder given as input never contributes it. An existing "
     "file is replaced only when it is empty or an earlier report, in one step through a "
     "temporary file beside it; a file that is not a regular one (/dev/null, a FIFO) is written "
     "as it is. - or /dev/stdout (standard output), /dev/stderr and /dev/fd/N are written "
     "through the descriptor the program was given, so that the shell's >> appends; the file "
     "behind it may not be an input either. Inputs are never changed."},
    {"--json", "OUT",
     "Decode the FILEs as --csv does and write every beacon that has a reception time to OUT as "
     "one JSON object per line, for a dashboard or an MQTT broker: rx_time (UTC, ISO 8601 with "
     "milliseconds), obc_time, the nine channels as numbers in their units (obc_reboots, "
     "reboot_cause, battery_volt_mv, bat_solar_curr_ma, system_curr_ma, battery_temp_c, "
     "tx_pa_temp_c, tx_packets, rx_packets), station (STATION_CALLSIGN of conf.ini, when it is "
     "set) and frame (the frame's bytes in hex). Beacons without a reception time are left out "
     "and counted on standard error. OUT follows the rules of --csv, but an existing file is "
     "replaced only when it is empty or an earlier output of --json."},
    {"--influx", "OUT",
     "Decode the FILEs as --csv does and write every beacon that has a reception time to OUT as "
     "one line of InfluxDB's line protocol, to backfill a database: the measurement zephyra5, "
     "the tags station (STATION_CALLSIGN of conf.ini, when it is set) and source=file, the nine "
     "channels as fields under the names of --json, and the reception time in nanoseconds; "
     "beacons that share a reception time are put 1 ns apart, so that none replaces another. "
     "Beacons without a reception time, or with one outside InfluxDB's years 1677 to 2262, are "
     "left out and counted on standard error. OUT follows the rules of --csv, but an existing "
     "file is replaced only when it is empty or an earlier output of --influx."},
    {"--plot", "OUT",
     "Draw the chosen channels of every beacon against its reception time into the picture OUT, "
     "without a window: an SVG picture when OUT ends in .svg, a PNG picture when it ends in "
     ".png (any letter case); any other name is refused. The picture says in a corner when it "
     "was made (in UTC). OUT follows the rules of --csv, but an existing file is replaced only "
     "when it is empty or a picture of its format; - and the descriptors write a PNG picture, - "
     "to standard output."},
    {"--channel", "CAPTION",
     "A channel for --plot, by its caption in any letter case: {captions}. May be given more "
     "than once, for channels of at most two units (one on each axis); the default is \"Battery "
     "Volt\"."},
    {"--from", "TIME",
     "Draw from TIME on, in UTC: 2022-01-26 (midnight), \"2022-01-26 12:34:56\" or "
     "2022-01-26T12:34:56Z. The default is the first beacon's time."},
    {"--to", "TIME",
     "Draw up to TIME, in the forms of --from. The default is the last beacon's time."},
    {"--size", "WxH",
     "The picture's width and height in pixels, each from 64 to 8192; the default is 1200x600."},
    {"--title", "TEXT", "A title for --plot, written above the chart; the default is none."},
    {"--sids-flush", "",
     "Send what the SatNOGS forwarding outbox beside the daily logs holds to the SIDS_URL "
     "servers of conf.ini, once, without a window, and exit: 0 when everything was sent, 1 when "
     "a frame was refused, a server gave no answer for 60 seconds, forwarding is not set up or "
     "another process holds the outbox (a running window that forwards). For a station that "
     "receives offline and uploads later."},
    {"-h, --help", "", "Show this help, the mode in force and where the files are, and exit."},
    {"--version", "", "Show the version and exit."},
    {"--", "", "End the options: the arguments after it are files, also those that begin with -."},
}};

constexpr std::array<ExitStatusHelp, 3> kExitStatuses{{
    {0, "Every file was read whole and OUT written."},
    {1,
     "OUT is incomplete or missing, and standard error says why: a file that could not be read "
     "whole (a missing file, a FIFO or device given as input or found in a folder, a dangling "
     "link in a folder, a folder that cannot be listed, too little memory; the other files are "
     "still read), or an OUT that could not be written."},
    {2,
     "A usage error, with nothing read or written: a wrong or repeated option, or an OUT that "
     "may not be written (an input, a folder, an existing file that is neither empty nor an "
     "earlier output of the same option, a --plot OUT that ends in neither .png nor .svg)."},
}};

/// The options of the batch, each with what it writes.
struct BatchOption {
    std::string_view name;
    BatchFormat format;
};
constexpr std::array<BatchOption, 3> kBatchOptions{{
    {"--csv", BatchFormat::Csv},
    {"--json", BatchFormat::Json},
    {"--influx", BatchFormat::Influx},
}};

/// The options that write OUT, at most one of which is given, in the order messages name them.
constexpr std::array<std::string_view, 4> kOutOptions = {"--csv", "--json", "--influx", "--plot"};

/// Whether `arg` is the option `name`, alone or as "name=VALUE".
bool namesOption(std::string_view arg, std::string_view name) {
    return arg == name ||
           (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

/// The batch option that `arg` is; null for any other argument.
const BatchOption* batchOptionOf(std::string_view arg) {
    const auto found = std::ranges::find_if(
        kBatchOptions, [arg](const BatchOption& option) { return namesOption(arg, option.name); });
    return found == kBatchOptions.end() ? nullptr : &*found;
}

/// The options of kOutOptions among `given`, in the table's order.
std::vector<std::string_view> outOptionsIn(const std::vector<std::string_view>& given) {
    std::vector<std::string_view> found;
    for (const std::string_view name : kOutOptions) {
        if (std::ranges::find(given, name) != given.end()) {
            found.push_back(name);
        }
    }
    return found;
}

CommandLine failure(std::string message) {
    CommandLine line;
    line.mode = CommandLine::Mode::Error;
    line.error = std::move(message);
    return line;
}

/// A unit as the two-unit rule names it.
std::string unitName(std::string_view unit) {
    return unit.empty() ? std::string("no unit") : std::string(unit);
}

/// The channel of `channels` that brings in a third unit, if any.
std::optional<int> thirdUnitChannel(const std::vector<int>& channels) {
    std::vector<int> seen;
    for (const int channel : channels) {
        seen.push_back(channel);
        if (UnitsOf(seen).size() > 2) {
            return channel;
        }
    }
    return std::nullopt;
}

/// Appends `text` wrapped to `width` columns; the first line goes on from `column`, the others
/// begin with `indent` blanks.
void appendWrapped(std::string& out, std::string_view text, std::size_t column, std::size_t indent,
                   std::size_t width = 79) {
    bool lineStart = true;
    while (!text.empty()) {
        // A quoted text ("Battery Volt") stays on one line.
        std::size_t blank = text.find(' ');
        if (text.front() == '"') {
            const std::size_t closing = text.find('"', 1);
            if (closing != std::string_view::npos) {
                blank = text.find(' ', closing);
            }
        }
        const std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        if (!lineStart && column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
    }
    out += '\n';
}

}  // namespace

std::span<const OptionHelp> OptionTable() {
    return kOptions;
}

std::span<const ExitStatusHelp> ExitStatusTable() {
    return kExitStatuses;
}

std::string ExpandOptionText(std::string_view text) {
    constexpr std::string_view kCaptions = "{captions}";
    const std::size_t at = text.find(kCaptions);
    if (at == std::string_view::npos) {
        return std::string(text);
    }
    std::string result(text.substr(0, at));
    for (std::size_t c = 0; c < ChannelTable.size(); ++c) {
        result += c == 0 ? "\"" : ", \"";
        result += ChannelTable[c].caption;
        result += '"';
    }
    result += text.substr(at + kCaptions.size());
    return result;
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
    CommandLine line;
    const BatchOption* batch = nullptr;  ///< the batch option given
    bool plot = false;
    bool flush = false;
    bool optionsEnded = false;
    std::optional<std::string> plotOnly;  ///< the first plot option seen
    std::vector<std::string_view> given;  ///< the options seen that may be given once
    // After an error the rest is only looked through for the batch options and --plot, which
    // keep every argument away from the toolkit.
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
        const auto isOption = [&arg](std::string_view name) { return namesOption(arg, name); };
        const auto once = [&](std::string_view name) {
            if (std::find(given.begin(), given.end(), name) != given.end()) {
                fail("option '" + std::string(name) + "' may be given only once");
            }
            given.push_back(name);
        };
        // An output file that follows its option as the next argument may not look like an
        // option: "--csv -- x.kss" lost its OUT, it does not name a file "--".
        const auto outValue = [&](std::string_view name) -> std::optional<std::string> {
            const bool separate = arg == name;
            auto value = valueOf(name);
            if (separate && value && value->size() > 1 && value->front() == '-') {
                fail("option '" + std::string(name) + "' is followed by '" + *value +
                     "', not by an output file (write ./" + *value + " for a file of that name)");
                return std::string();
            }
            return value;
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
        } else if (arg == "--sids-flush") {
            once("--sids-flush");
            flush = true;
        } else if (const BatchOption* option = batchOptionOf(arg)) {
            batch = option;
            once(option->name);
            const auto value = outValue(option->name);
            if (!value) {
                fail("option '" + std::string(option->name) +
                     "' needs an output file (or - for standard output)");
                break;
            }
            line.batchOut = *value;
            line.batchFormat = option->format;
        } else if (isOption("--plot")) {
            plot = true;
            once("--plot");
            const auto value = outValue("--plot");
            if (!value || value->empty()) {
                fail("option '--plot' needs an output file");
                continue;
            }
            line.plot.out = *value;
            if (const auto format = PlotFormatOf(*value)) {
                line.plot.format = *format;
            } else if (!value->empty()) {
                fail(
                    "option '--plot' writes a PNG or an SVG picture: OUT must end in .png or "
                    ".svg, and '" +
                    *value + "' does not");
            }
        } else if (isOption("--channel")) {
            plotOnly = plotOnly.value_or("--channel");
            const auto value = valueOf("--channel");
            const auto channel = value ? ChannelOfCaption(*value) : std::nullopt;
            if (!channel) {
                fail("option '--channel' needs one of the captions " +
                     ExpandOptionText("{captions}") + " (any letter case)" +
                     (value ? "; '" + *value + "' is none" : std::string()));
                continue;
            }
            line.plot.channels.push_back(*channel);
        } else if (isOption("--from") || isOption("--to")) {
            const bool from = isOption("--from");
            const std::string name = from ? "--from" : "--to";
            once(from ? "--from" : "--to");
            plotOnly = plotOnly.value_or(name);
            const auto value = valueOf(name);
            const auto time = value ? ParsePlotTime(*value) : std::nullopt;
            if (!time) {
                fail("option '" + name +
                     "' needs a UTC time such as 2022-01-26 or 2022-01-26T12:34:56Z");
                continue;
            }
            (from ? line.plot.from : line.plot.to) = *time;
        } else if (isOption("--title")) {
            once("--title");
            plotOnly = plotOnly.value_or("--title");
            const auto value = valueOf("--title");
            if (!value) {
                fail("option '--title' needs a text");
                continue;
            }
            line.plot.title = *value;
        } else if (isOption("--size")) {
            once("--size");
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
    const std::vector<std::string_view> outputs = outOptionsIn(given);
    if (!error && outputs.size() > 1) {
        fail("options '" + std::string(outputs[0]) + "' and '" + std::string(outputs[1]) +
             "' do not go together");
    }
    if (!error && flush && !outputs.empty()) {
        fail("option '--sids-flush' does not go with '" + std::string(outputs[0]) + "'");
    }
    if (!error && flush && !line.files.empty()) {
        fail("option '--sids-flush' takes no files");
    }
    if (!error && plotOnly && !plot) {
        fail("option '" + *plotOnly + "' goes with '--plot'");
    }
    if (!error && plot && line.plot.from && line.plot.to && *line.plot.from >= *line.plot.to) {
        fail("the time of '--from' must lie before that of '--to'");
    }
    if (const auto third = thirdUnitChannel(line.plot.channels); !error && plot && third) {
        std::vector<int> before = line.plot.channels;
        before.erase(std::find(before.begin(), before.end(), *third), before.end());
        const std::vector<std::string_view> units = UnitsOf(before);
        const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(*third)];
        fail("option '--channel': at most two units are drawn, one on each axis; '" +
             std::string(info.caption) + "' (" + unitName(info.unit) +
             ") would be a third beside " + unitName(units[0]) + " and " + unitName(units[1]));
    }
    if (error) {
        CommandLine wrong = failure(*error);
        wrong.batch = batch != nullptr || plot || flush;
        return wrong;
    }
    line.batch = batch != nullptr || plot || flush;
    if (flush) {
        line.mode = CommandLine::Mode::SidsFlush;
        return line;
    }
    if (batch != nullptr) {
        const std::string name(batch->name);
        std::string wrong;
        if (line.batchOut.empty()) {
            wrong = "option '" + name + "' needs an output file (or - for standard output)";
        } else if (line.files.empty()) {
            wrong = "no input files for '" + name + "'";
        }
        if (!wrong.empty()) {
            CommandLine failed = failure(wrong);
            failed.batch = true;
            return failed;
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

std::optional<PlotFormat> PlotFormatOf(std::string_view out) {
    if (OutDescriptor(out)) {
        return PlotFormat::Png;
    }
    const auto endsWith = [out](std::string_view extension) {
        return out.size() >= extension.size() &&
               EqualsIgnoringCase(out.substr(out.size() - extension.size()), extension);
    };
    if (endsWith(".svg")) {
        return PlotFormat::Svg;
    }
    if (endsWith(".png")) {
        return PlotFormat::Png;
    }
    return std::nullopt;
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
    text += " --csv|--json|--influx OUT FILE...\n       ";
    text += program;
    text += " --plot OUT.png|OUT.svg [--channel CAPTION]...\n";
    text.append(program.size() + 15, ' ');
    text += "[--from TIME] [--to TIME] [--size WxH]\n";
    text.append(program.size() + 15, ' ');
    text += "[--title TEXT] FILE...\n       ";
    text += program;
    text += " --sids-flush\n       ";
    text += program;
    text += " --help|--version\n\n";
    text +=
        "Decodes the telemetry beacons of the satellite ZEPHYRA-5 from KISS logs (*.kss) and\n"
        "SatNOGS CSV exports (*.csv).\n\n"
        "Without --csv, --json, --influx or --plot the window opens and the FILEs are opened in\n"
        "it as one batch: KISS logs first, then SatNOGS exports, each in name order. A folder\n"
        "stands for its *.kss and *.csv files (any letter case, not its subfolders; the window\n"
        "takes only the *.csv files that have the form of a SatNOGS export); its entries that\n"
        "are not regular files are left out, and the options that write OUT name them.\n\n"
        "Options:\n  ";
    appendWrapped(text, kOptionsIntro, 2, 2);
    constexpr std::size_t kTextColumn = 16;
    for (const OptionHelp& option : kOptions) {
        std::string label = "  ";
        label += option.names;
        if (!option.value.empty()) {
            label += ' ';
            label += option.value;
        }
        text += label;
        if (label.size() + 2 <= kTextColumn) {
            text.append(kTextColumn - label.size(), ' ');
        } else {
            text += '\n';
            text.append(kTextColumn, ' ');
        }
        appendWrapped(text, ExpandOptionText(option.text), kTextColumn, kTextColumn);
    }
    text += "\nExit status of --csv, --json, --influx and --plot:\n";
    for (const ExitStatusHelp& status : kExitStatuses) {
        text += "  ";
        AppendDecimal(text, status.status);
        text += "  ";
        appendWrapped(text, status.text, 5, 5);
    }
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
