// The option table, and the command line read from it.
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

using Mode = CommandLine::Mode;

/// The value is not what the option needs; `detail` follows that sentence.
ValueRefusal notWhatItNeeds(std::string detail = {}) {
    // The refusal keeps the table's own need text: refusalText writes "option 'NAME' needs " plus
    // the row's needs and then `detail`, so takeChannel's "; 'foo' is none" lands after the list
    // of captions.
    return ValueRefusal{std::move(detail), {}};
}

/// An OUT given empty ("--csv=") is refused once every argument is read.
template <BatchFormat format>
std::optional<ValueRefusal> takeBatchOut(CommandLine& line, const std::string& value) {
    // An empty value is stored as it is and takes the format; ParseCommandLine refuses it only
    // after every argument is read, and only when no earlier error was found.
    line.batchOut = value;
    line.batchFormat = format;
    return std::nullopt;
}

/// An empty OUT has no format, so --plot refuses it at once.
std::optional<ValueRefusal> takePlotOut(CommandLine& line, const std::string& value) {
    // An empty OUT gets the row's general need text ("needs an output file") at once, not the
    // message about .png and .svg that PlotFormatOf would otherwise lead to.
    if (value.empty()) {
        return notWhatItNeeds();
    }
    // The OUT is stored before its format is checked, so a refused name stays in plot.out; the
    // error recorded by the caller still ends the parse.
    line.plot.out = value;
    const auto format = PlotFormatOf(value);
    if (!format) {
        // A refusal with a message replaces the need text whole: "option '--plot' writes a PNG or
        // an SVG picture: ...".
        return ValueRefusal{{},
                            "writes a PNG or an SVG picture: OUT must end in .png or .svg, and '" +
                                value + "' does not"};
    }
    line.plot.format = *format;
    return std::nullopt;
}

std::optional<ValueRefusal> takeChannel(CommandLine& line, const std::string& value) {
    // ChannelOfCaption trims blanks and ignores letter case, so " battery volt " is taken like the
    // caption itself.
    const auto channel = ChannelOfCaption(value);
    if (!channel) {
        return notWhatItNeeds("; '" + value + "' is none");
    }
    // Channels are appended in the order given, and a repeated caption is kept again; the two-unit
    // rule and the default channel are applied later, in completePlot.
    line.plot.channels.push_back(*channel);
    return std::nullopt;
}

std::optional<ValueRefusal> takeFrom(CommandLine& line, const std::string& value) {
    // A date alone (ten characters) counts as its midnight in UTC; see ParsePlotTime.
    const auto time = ParsePlotTime(value);
    if (!time) {
        return notWhatItNeeds();
    }
    // The order of --from and --to is checked in completePlot, because --to may come first on the
    // command line.
    line.plot.from = *time;
    return std::nullopt;
}

std::optional<ValueRefusal> takeTo(CommandLine& line, const std::string& value) {
    const auto time = ParsePlotTime(value);
    if (!time) {
        return notWhatItNeeds();
    }
    line.plot.to = *time;
    return std::nullopt;
}

std::optional<ValueRefusal> takeSize(CommandLine& line, const std::string& value) {
    // ParsePlotSize writes width and height only on success, so a refused --size leaves the values
    // already set.
    if (!ParsePlotSize(value, line.plot.width, line.plot.height)) {
        return notWhatItNeeds();
    }
    return std::nullopt;
}

std::optional<ValueRefusal> takeTitle(CommandLine& line, const std::string& value) {
    // Any text is taken, the empty one too.
    line.plot.title = value;
    return std::nullopt;
}

// Declared here because the --plot row of kOptions names it before it is defined.
std::optional<std::string> completePlot(CommandLine& line);

constexpr std::string_view kNeedsTime = "a UTC time such as 2022-01-26 or 2022-01-26T12:34:56Z";
constexpr std::string_view kNeedsBatchOut = "an output file (or - for standard output)";
// The option texts spell out 64 and 8192 as literals; this check fails the build if the limits
// change without the texts.
static_assert(kPlotSizeMin == 64 && kPlotSizeMax == 8192, "the texts of --size name its limits");

// The table's order counts: the help lists the rows in it, optionOf takes the first row that
// matches, and ParseCommandLine collects the modes in it, so the first mode row given decides the
// mode and its name comes first in the messages that pair two options.
constexpr std::array<OptionRow, 13> kOptions{{
    {.names = "--csv",
     .value = "OUT",
     .text =
         "Decode the FILEs without a window and write every beacon as a row of the CSV report to "
         "OUT. OUT is never an input, and a folder given as input never contributes it. An "
         "existing "
         "file is replaced only when it is empty or an earlier report, in one step through a "
         "temporary file beside it; a file that is not a regular one (/dev/null, a FIFO) is "
         "written "
         "as it is. - or /dev/stdout (standard output), /dev/stderr and /dev/fd/N are written "
         "through the descriptor the program was given, so that the shell's >> appends; the file "
         "behind it may not be an input either. Inputs are never changed.",
     .role = OptionRole::Mode,
     .mode = Mode::Batch,
     .writesOut = true,
     .files = ModeFiles::Needed,
     .needs = kNeedsBatchOut,
     .take = takeBatchOut<BatchFormat::Csv>},
    {.names = "--json",
     .value = "OUT",
     .text =
         "Decode the FILEs as --csv does and write every beacon that has a reception time to OUT "
         "as "
         "one JSON object per line, for a dashboard or an MQTT broker: rx_time (UTC, ISO 8601 with "
         "milliseconds), obc_time, the nine channels as numbers in their units (obc_reboots, "
         "reboot_cause, battery_volt_mv, bat_solar_curr_ma, system_curr_ma, battery_temp_c, "
         "tx_pa_temp_c, tx_packets, rx_packets), station (STATION_CALLSIGN of conf.ini, when it is "
         "set) and frame (the frame's bytes in hex). Beacons without a reception time are left out "
         "and counted on standard error. OUT follows the rules of --csv, but an existing file is "
         "replaced only when it is empty or an earlier output of --json.",
     .role = OptionRole::Mode,
     .mode = Mode::Batch,
     .writesOut = true,
     .files = ModeFiles::Needed,
     .needs = kNeedsBatchOut,
     .take = takeBatchOut<BatchFormat::Json>},
    {.names = "--influx",
     .value = "OUT",
     .text =
         "Decode the FILEs as --csv does and write every beacon that has a reception time to OUT "
         "as "
         "one line of InfluxDB's line protocol, to backfill a database: the measurement zephyra5, "
         "the tags station (STATION_CALLSIGN of conf.ini, when it is set) and source=file, the "
         "nine "
         "channels as fields under the names of --json, and the reception time in nanoseconds; "
         "beacons that share a reception time are put 1 ns apart, so that none replaces another. "
         "Beacons without a reception time, or with one outside InfluxDB's years 1677 to 2262, are "
         "left out and counted on standard error. OUT follows the rules of --csv, but an existing "
         "file is replaced only when it is empty or an earlier output of --influx.",
     .role = OptionRole::Mode,
     .mode = Mode::Batch,
     .writesOut = true,
     .files = ModeFiles::Needed,
     .needs = kNeedsBatchOut,
     .take = takeBatchOut<BatchFormat::Influx>},
    {.names = "--plot",
     .value = "OUT",
     .text =
         "Draw the chosen channels of every beacon against its reception time into the picture "
         "OUT, "
         "without a window: an SVG picture when OUT ends in .svg, a PNG picture when it ends in "
         ".png (any letter case); any other name is refused. The picture says in a corner when it "
         "was made (in UTC). OUT follows the rules of --csv, but an existing file is replaced only "
         "when it is empty or a picture of its format; - and the descriptors write a PNG picture, "
         "- "
         "to standard output.",
     .role = OptionRole::Mode,
     .mode = Mode::Plot,
     .writesOut = true,
     .files = ModeFiles::Needed,
     .needs = "an output file",
     .take = takePlotOut,
     .complete = completePlot},
    {.names = "--channel",
     .value = "CAPTION",
     .text =
         "A channel for --plot, by its caption in any letter case: {captions}. May be given more "
         "than once, for channels of at most two units (one on each axis); the default is "
         "\"Battery "
         "Volt\".",
     .mode = Mode::Plot,
     .once = false,
     .needs = "one of the captions {captions} (any letter case)",
     .take = takeChannel},
    {.names = "--from",
     .value = "TIME",
     .text = "Draw from TIME on, in UTC: 2022-01-26 (midnight), \"2022-01-26 12:34:56\" or "
             "2022-01-26T12:34:56Z. The default is the first beacon's time.",
     .mode = Mode::Plot,
     .needs = kNeedsTime,
     .take = takeFrom},
    {.names = "--to",
     .value = "TIME",
     .text = "Draw up to TIME, in the forms of --from. The default is the last beacon's time.",
     .mode = Mode::Plot,
     .needs = kNeedsTime,
     .take = takeTo},
    {.names = "--size",
     .value = "WxH",
     .text =
         "The picture's width and height in pixels, each from 64 to 8192; the default is 1200x600.",
     .mode = Mode::Plot,
     .needs = "WIDTHxHEIGHT in pixels, each from 64 to 8192",
     .take = takeSize},
    {.names = "--title",
     .value = "TEXT",
     .text = "A title for --plot, written above the chart; the default is none.",
     .mode = Mode::Plot,
     .needs = "a text",
     .take = takeTitle},
    {.names = "--sids-flush",
     .text =
         "Send what the SatNOGS forwarding outbox beside the daily logs holds to the SIDS_URL "
         "servers of conf.ini, once, without a window, and exit: 0 when everything was sent, 1 "
         "when "
         "a frame was refused, a server gave no answer for 60 seconds, forwarding is not set up or "
         "another process holds the outbox (a running window that forwards). For a station that "
         "receives offline and uploads later.",
     .role = OptionRole::Mode,
     .mode = Mode::SidsFlush,
     .files = ModeFiles::None},
    {.names = "-h, --help",
     .text = "Show this help, the mode in force and where the files are, and exit.",
     .role = OptionRole::Answer,
     .mode = Mode::Help},
    {.names = "--version",
     .text = "Show the version and exit.",
     .role = OptionRole::Answer,
     .mode = Mode::Version},
    {.names = "--",
     .text = "End the options: the arguments after it are files, also those that begin with -.",
     .role = OptionRole::EndOfOptions},
}};

// Every setting has an option that chooses its mode. (That every option with a value has the code
// that takes it is a test: a function's address is no constant in every build.)
static_assert(std::ranges::all_of(kOptions, [](const OptionRow& setting) {
    // A row whose role is Setting needs a Mode row of the same mode; ParseCommandLine dereferences
    // that row when it says which option a setting goes with.
    return setting.role != OptionRole::Setting ||
           std::ranges::any_of(kOptions, [&setting](const OptionRow& row) {
               return row.role == OptionRole::Mode && row.mode == setting.mode;
           });
}));

// Printed by UsageText; 0, 1 and 2 are the values of kBatchComplete, kBatchIncomplete and
// kBatchUsage.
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

/// An option as an argument names it: the row and the name used.
struct NamedOption {
    // Null when the argument names no option.
    const OptionRow* row = nullptr;
    // The form the argument used, a view into the row's static names, so it stays valid after the
    // argument is gone.
    std::string_view name;
};

/// The option `arg` names, alone or, for an option that takes a value, as "name=VALUE"; no row
/// for any other argument.
NamedOption optionOf(std::string_view arg) {
    // Each row's names are split at ", ": "-h, --help" is tried as "-h" and then as "--help".
    for (const OptionRow& row : kOptions) {
        std::string_view names = row.names;
        while (!names.empty()) {
            const std::size_t comma = names.find(", ");
            const std::string_view name = names.substr(0, comma);
            // With no comma left, the last form has been taken and the empty view ends the loop.
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 2);
            // "=VALUE" is matched only for rows that take a value, and only right after the whole
            // name: "--csv=" matches with an empty value, while "--csvx" and "--help=x" match
            // nothing and are unknown options.
            if (arg == name || (!row.value.empty() && arg.starts_with(name) &&
                                arg.size() > name.size() && arg[name.size()] == '=')) {
                return {&row, name};
            }
        }
    }
    return {};
}

/// The name messages give the option of `row`: the last of its forms.
std::string nameOf(const OptionRow& row) {
    // The last form is the long one: "-h, --help" gives "--help".
    const std::size_t comma = row.names.rfind(", ");
    return std::string(comma == std::string_view::npos ? row.names : row.names.substr(comma + 2));
}

/// What the option `name` of `row` says when it refuses a value.
std::string refusalText(const OptionRow& row, std::string_view name, const ValueRefusal& refusal) {
    // Uses the form the argument gave, so "-h" would be quoted as "-h". Example: "--size 10x10"
    // gives "option '--size' needs WIDTHxHEIGHT in pixels, each from 64 to 8192".
    std::string text = "option '" + std::string(name) + "' ";
    if (!refusal.message.empty()) {
        return text + refusal.message;
    }
    return text + "needs " + ExpandOptionText(row.needs) + refusal.detail;
}

// A fresh CommandLine, so the files and settings read so far are not passed on with an error.
CommandLine failure(std::string message) {
    CommandLine line;
    line.mode = CommandLine::Mode::Error;
    line.error = std::move(message);
    return line;
}

/// A unit as the two-unit rule names it.
std::string unitName(std::string_view unit) {
    // A channel with an empty unit is named "no unit" in the two-unit message.
    return unit.empty() ? std::string("no unit") : std::string(unit);
}

/// The channel of `channels` that brings in a third unit, if any.
std::optional<int> thirdUnitChannel(const std::vector<int>& channels) {
    // The channels are taken one by one in the order given, and the first one at which UnitsOf of
    // those taken so far holds more than two units is returned.
    std::vector<int> seen;
    for (const int channel : channels) {
        seen.push_back(channel);
        if (UnitsOf(seen).size() > 2) {
            return channel;
        }
    }
    return std::nullopt;
}

/// --plot's settings together: a time span that is not empty, at most two units, and the
/// default channel.
std::optional<std::string> completePlot(CommandLine& line) {
    PlotRequest& plot = line.plot;
    // Equal times are refused as well: the span drawn may not be empty.
    if (plot.from && plot.to && *plot.from >= *plot.to) {
        return "the time of '--from' must lie before that of '--to'";
    }
    if (const auto third = thirdUnitChannel(plot.channels)) {
        // Everything from the first occurrence of the third-unit channel on is dropped, and the
        // units of the channels before it are the two that the message names beside it.
        std::vector<int> before = plot.channels;
        before.erase(std::find(before.begin(), before.end(), *third), before.end());
        const std::vector<std::string_view> units = UnitsOf(before);
        const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(*third)];
        return "option '--channel': at most two units are drawn, one on each axis; '" +
               std::string(info.caption) + "' (" + unitName(info.unit) +
               ") would be a third beside " + unitName(units[0]) + " and " + unitName(units[1]);
    }
    // The default channel is added only when no --channel was given, so it never meets the
    // two-unit check.
    if (plot.channels.empty()) {
        plot.channels.push_back(kDefaultPlotChannel);
    }
    return std::nullopt;
}

/// Appends `text` wrapped to `width` columns; the first line goes on from `column`, the others
/// begin with `indent` blanks.
void appendWrapped(std::string& out, std::string_view text, std::size_t column, std::size_t indent,
                   std::size_t width = 79) {
    // Words are cut at single blanks; a word is moved to a new line only when it would pass
    // `width` and is not the first on its line, so a word longer than the width stays whole.
    // Example: at column 75, a 10-letter word needs 75 + 1 + 10 = 86 > 79 columns, so it starts a
    // new line at `indent`.
    bool lineStart = true;
    while (!text.empty()) {
        // A quoted text ("Battery Volt") stays on one line.
        std::size_t blank = text.find(' ');
        // For a word that opens a quote, the cut moves to the first blank after the closing quote;
        // without a closing quote the word ends at the next blank as usual.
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
    // The output always ends in a newline, even for an empty text.
    out += '\n';
}

}  // namespace

// The spans view arrays of static storage, so they stay valid for the whole run.
std::span<const OptionRow> OptionTable() {
    return kOptions;
}

std::span<const ExitStatusHelp> ExitStatusTable() {
    return kExitStatuses;
}

std::string ExpandOptionText(std::string_view text) {
    // Only the first "{captions}" is replaced, by every caption of ChannelTable in its order, each
    // in double quotes and joined by ", ".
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

// The arguments are read once, left to right: plain arguments are files, options go to their row's
// take function, and only the first error is kept. The mode is then chosen from the rows given,
// and the checks that need the whole line (options that clash, a setting without its mode,
// completePlot, an empty OUT, missing files) run in that order.
CommandLine ParseCommandLine(std::span<const std::string> args) {
    CommandLine line;
    // Indexed like kOptions; marks the rows given at least once.
    std::array<bool, kOptions.size()> given{};  ///< by row of kOptions
    const OptionRow* firstSetting = nullptr;    ///< the setting given first
    std::string out;                            ///< the OUT given
    bool optionsEnded = false;
    // After an error the rest is only looked through for the options that choose a mode, which
    // keep every argument away from the toolkit.
    std::optional<std::string> error;
    // Only the first message is kept; later problems are still looked for but not reported.
    const auto fail = [&error](std::string message) {
        if (!error) {
            error = std::move(message);
        }
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-", an empty argument and everything after "--" are files, whatever they look like.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            line.files.push_back(arg);
            continue;
        }
        const auto [row, name] = optionOf(arg);
        if (row == nullptr) {
            fail("unknown option '" + arg + "'");
            continue;
        }
        const std::string option(name);
        // --help and --version end the parse at once and drop the arguments after them, but not
        // after an error, so that the error is what gets reported.
        if (row->role == OptionRole::Answer) {
            if (!error) {
                line.mode = row->mode;
                return line;
            }
            continue;
        }
        if (row->role == OptionRole::EndOfOptions) {
            optionsEnded = true;
            continue;
        }
        // Kept for the message that names the mode a setting goes with.
        if (row->role == OptionRole::Setting && firstSetting == nullptr) {
            firstSetting = row;
        }
        // The row's index in kOptions, from its address in the array.
        const auto index = static_cast<std::size_t>(row - kOptions.data());
        // A repeated option is reported but still marked and its value still taken, so the parse
        // goes on to the next problem.
        if (row->once && given[index]) {
            fail("option '" + option + "' may be given only once");
        }
        given[index] = true;
        if (row->value.empty()) {
            continue;
        }
        // "--name VALUE" or "--name=VALUE".
        const bool separate = arg.size() == name.size();
        // "--name" as the last argument has no value: it gets the row's need text.
        if (separate && i + 1 >= args.size()) {
            fail(refusalText(*row, name, ValueRefusal{}));
            continue;
        }
        // A separate value takes the next argument, so that argument is never read as a file or an
        // option. Example: "--csv out.csv" and "--csv=out.csv" both give "out.csv".
        const std::string value = separate ? args[++i] : arg.substr(name.size() + 1);
        // An output file that follows its option as the next argument may not look like an
        // option: "--csv -- x.kss" lost its OUT, it does not name a file "--".
        if (row->writesOut && separate && value.size() > 1 && value.front() == '-') {
            fail("option '" + option + "' is followed by '" + value +
                 "', not by an output file (write ./" + value + " for a file of that name)");
            continue;
        }
        if (row->writesOut) {
            // The last OUT given by any option that writes one; it is checked for emptiness at the
            // end.
            out = value;
        }
        // The take function runs even after an earlier error, so its own refusal is only reported
        // when it is the first problem.
        if (const auto refusal = row->take(line, value)) {
            fail(refusalText(*row, name, *refusal));
        }
    }

    // The options given that choose a mode, in the table's order; only one when nothing is
    // wrong.
    std::vector<const OptionRow*> modes;
    std::vector<const OptionRow*> outputs;
    // Rows are collected in the table's order, not the order of the arguments.
    for (std::size_t r = 0; r < kOptions.size(); ++r) {
        if (given[r] && kOptions[r].role == OptionRole::Mode) {
            modes.push_back(&kOptions[r]);
            if (kOptions[r].writesOut) {
                outputs.push_back(&kOptions[r]);
            }
        }
    }
    // Only the first two writers in table order are named: "--json a --csv b" gives "options
    // '--csv' and '--json' do not go together".
    if (outputs.size() > 1) {
        fail("options '" + nameOf(*outputs[0]) + "' and '" + nameOf(*outputs[1]) +
             "' do not go together");
    }
    // A mode that writes no OUT goes with no other.
    const auto alone =
        std::ranges::find_if(modes, [](const OptionRow* row) { return !row->writesOut; });
    // A mode without OUT (--sids-flush) is named with the first other mode given, which is
    // modes[1] when it is itself the first.
    if (alone != modes.end() && modes.size() > 1) {
        const OptionRow* other = modes.front() != *alone ? modes.front() : modes[1];
        fail("option '" + nameOf(**alone) + "' does not go with '" + nameOf(*other) + "'");
    }
    // With several modes the first in table order is taken, but an error above already ends the
    // parse then.
    const OptionRow* mode = modes.empty() ? nullptr : modes.front();
    // The files were collected whatever the mode; a mode that takes none refuses them.
    if (mode != nullptr && mode->files == ModeFiles::None && !line.files.empty()) {
        fail("option '" + nameOf(*mode) + "' takes no files");
    }
    if (firstSetting != nullptr &&
        std::ranges::none_of(modes, [firstSetting](const OptionRow* row) {
            return row->mode == firstSetting->mode;
        })) {
        // The static_assert above makes sure this finds a row, so `chooser` may be dereferenced.
        const auto chooser = std::ranges::find_if(kOptions, [firstSetting](const OptionRow& row) {
            return row.role == OptionRole::Mode && row.mode == firstSetting->mode;
        });
        fail("option '" + nameOf(*firstSetting) + "' goes with '" + nameOf(*chooser) + "'");
    }
    // completePlot runs only on a line without errors, since its checks assume the values were
    // taken.
    if (!error && mode != nullptr && mode->complete != nullptr) {
        if (auto wrong = mode->complete(line)) {
            fail(std::move(*wrong));
        }
    }
    // An empty OUT ("--csv=") and missing files are the last things looked at.
    if (!error && mode != nullptr) {
        // The argument's form is no longer known here, so the mode's long name is used: "--csv="
        // gives "option '--csv' needs an output file (or - for standard output)".
        if (mode->writesOut && out.empty()) {
            fail(refusalText(*mode, nameOf(*mode), ValueRefusal{}));
        } else if (mode->files == ModeFiles::Needed && line.files.empty()) {
            fail("no input files for '" + nameOf(*mode) + "'");
        }
    }
    if (error) {
        CommandLine wrong = failure(*error);
        // `batch` still tells whether a mode was chosen, even though the line is a failure.
        wrong.batch = mode != nullptr;
        return wrong;
    }
    // With no mode, the line keeps its default mode and `batch` stays false: the window with the
    // files.
    if (mode != nullptr) {
        line.mode = mode->mode;
        line.batch = true;
    }
    return line;
}

std::optional<PlotFormat> PlotFormatOf(std::string_view out) {
    // A descriptor OUT has no name to judge by, so it always gets a PNG picture.
    if (OutDescriptor(out)) {
        return PlotFormat::Png;
    }
    // The suffix is compared without letter case: "chart.SVG" gives Svg, and ".png" alone passes
    // as well.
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
    // The first caption that matches wins.
    for (int c = 0; c < kChannelCount; ++c) {
        if (EqualsIgnoringCase(TrimBlanks(caption),
                               ChannelTable[static_cast<std::size_t>(c)].caption)) {
            return c;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> ParsePlotTime(std::string_view text) {
    // Ten characters are taken as a date alone: "2022-01-26" becomes "2022-01-26 00:00:00"; any
    // other ten-character text gets the same suffix and is left to ParseUtcMilliseconds to refuse.
    if (text.size() == 10) {
        std::string midnight(text);
        midnight += " 00:00:00";
        return ParseUtcMilliseconds(midnight);
    }
    return ParseUtcMilliseconds(text);
}

bool ParsePlotSize(std::string_view text, int& width, int& height) {
    // The first 'x' or 'X' splits the text: "1200x600" gives 1200 and 600, while in "1200x600x3"
    // the part "600x3" is not a whole number and is refused.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return false;
    }
    int w = 0;
    int h = 0;
    const auto whole = [](std::string_view part, int& value) {
        // std::from_chars takes no leading blank or '+', and an empty part fails; a negative
        // number parses but falls below kPlotSizeMin.
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        return ec == std::errc() && end == part.data() + part.size() && value >= kPlotSizeMin &&
               value <= kPlotSizeMax;
    };
    if (!whole(text.substr(0, x), w) || !whole(text.substr(x + 1), h)) {
        return false;
    }
    // The outputs are written only when both numbers pass.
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
    // The padding lines these up under "OUT.png": "Usage: " and the later lines' seven blanks, the
    // program, " --plot " add up to the program's length plus 15.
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
    // The text goes on after the two blanks already appended, hence column 2.
    appendWrapped(text, kOptionsIntro, 2, 2);
    constexpr std::size_t kTextColumn = 16;
    for (const OptionRow& option : kOptions) {
        std::string label = "  ";
        label += option.names;
        if (!option.value.empty()) {
            label += ' ';
            label += option.value;
        }
        text += label;
        // A label leaves at least two blanks before column 16 or gets a line of its own: "  --csv
        // OUT" (11) is padded with 5 blanks, "  --channel CAPTION" (19) is not.
        if (label.size() + 2 <= kTextColumn) {
            text.append(kTextColumn - label.size(), ' ');
        } else {
            text += '\n';
            text.append(kTextColumn, ' ');
        }
        appendWrapped(text, ExpandOptionText(option.text), kTextColumn, kTextColumn);
    }
    text += "\nExit status of --csv, --json, --influx and --plot:\n";
    // Each status is one digit, so "  0  " takes five columns and the wrapped lines are indented
    // to 5.
    for (const ExitStatusHelp& status : kExitStatuses) {
        text += "  ";
        AppendDecimal(text, status.status);
        text += "  ";
        appendWrapped(text, status.text, 5, 5);
    }
    return text;
}

std::string VersionText() {
    // The form is the program's name, a blank, the version, then the date in parentheses.
    std::string text(kProgramName);
    text += ' ';
    text += kProgramVersion;
    text += " (";
    text += kProgramDate;
    text += ')';
    return text;
}

}  // namespace zephyra
