// The program's command line: files to open in the window, a headless batch (--csv, --json,
// --influx) or a headless chart picture (--plot), --help and --version.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zephyra {

/// How --plot writes its picture.
enum class PlotFormat { Png, Svg };

/// What the batch writes for every beacon: a row of the CSV report (--csv), a JSON object
/// (--json) or a line of InfluxDB's line protocol (--influx).
enum class BatchFormat { Csv, Json, Influx };

/// What --plot draws: the channels (ChannelTable indices, in the order given), the time span
/// in milliseconds since 1970 UTC (open ends: the beacons' own), the picture's size, its title
/// (none when empty) and its format.
struct PlotRequest {
    std::string out;
    std::vector<int> channels;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    int width = 1200;
    int height = 600;
    std::string title;
    PlotFormat format = PlotFormat::Png;
};

struct CommandLine {
    enum class Mode { Window, Batch, Plot, SidsFlush, Help, Version, Error };

    Mode mode = Mode::Window;
    std::string batchOut;                        ///< batch output path, "-" for standard output
    BatchFormat batchFormat = BatchFormat::Csv;  ///< for Mode::Batch
    std::vector<std::string> files;              ///< files to open, in the order given
    std::string error;                           ///< what is wrong, for Mode::Error
    PlotRequest plot;                            ///< for Mode::Plot
    /// --csv, --json, --influx, --plot or --sids-flush was given, also when something else is
    /// wrong: then nothing is the toolkit's.
    bool batch = false;
};

/// Parses the arguments after the program name. Options: --csv OUT, --json OUT or --influx OUT
/// (or --csv=OUT...), one of them; --plot OUT
/// with --channel CAPTION (any letter case, repeatable), --from TIME, --to TIME (UTC,
/// "yyyy-MM-dd", "yyyy-MM-dd HH:nn:ss" or "yyyy-MM-ddTHH:nn:ssZ"), --size WxH and --title TEXT
/// (each also as --name=VALUE); --sids-flush, alone; --help/-h, --version; "--" ends the options;
/// anything else starting with "-" (but "-" alone) is an error, the first one found is reported.
/// Every option but --channel may be given once; an OUT given as the next argument may not begin
/// with "-" (but "-" alone), the OUT of --plot has a format (PlotFormatOf), and the channels of
/// --plot may have at most two units.
CommandLine ParseCommandLine(std::span<const std::string> args);

/// The format of the picture --plot writes to `out`: SVG for a name ending in ".svg", PNG for
/// one ending in ".png" (any letter case) and for a descriptor ("-", /dev/stdout, /dev/stderr,
/// /dev/fd/N); no value for any other name.
std::optional<PlotFormat> PlotFormatOf(std::string_view out);

inline constexpr int kDefaultPlotChannel = 2;  ///< Battery Volt
inline constexpr int kPlotSizeMin = 64;
inline constexpr int kPlotSizeMax = 8192;

/// The channel whose caption is `caption`, letter case and surrounding blanks ignored.
std::optional<int> ChannelOfCaption(std::string_view caption);
/// A --from or --to time: a UTC date (midnight) or date and time, in milliseconds since 1970.
std::optional<std::int64_t> ParsePlotTime(std::string_view text);
/// "WxH" with both from kPlotSizeMin to kPlotSizeMax; false leaves width and height as they are.
bool ParsePlotSize(std::string_view text, int& width, int& height);

/// What an option does among the others.
enum class OptionRole {
    /// Answers with its mode at once (--help, --version), unless an argument before it is wrong.
    Answer,
    EndOfOptions,  ///< "--": the arguments after it are files
    Mode,          ///< chooses its mode (--csv, --plot...); then no argument is the toolkit's
    Setting,       ///< a setting of its mode, given only with an option that chooses that mode
};

/// The files a mode reads: any number (the window), at least one, or none.
enum class ModeFiles { Any, Needed, None };

/// Why an option refused its value. The message says what the option needs ("option '--size'
/// needs WIDTHxHEIGHT..."), followed by `detail`; when `message` is set, "option 'NAME' " and
/// `message` instead.
struct ValueRefusal {
    std::string detail;
    std::string message;
};

/// One option: how --help and the manual page describe it, and how the command line reads it.
/// In `text` and `needs`, "{captions}" stands for the channel captions, each in double quotes.
struct OptionRow {
    std::string_view names = {};  ///< the option's forms, "-h, --help"
    std::string_view value = {};  ///< what follows it ("OUT"), empty when nothing does
    std::string_view text = {};   ///< what it does, one paragraph
    OptionRole role = OptionRole::Setting;
    /// The mode it answers with, chooses or belongs to; Window for "--", which goes with all.
    CommandLine::Mode mode = CommandLine::Mode::Window;
    bool once = true;  ///< may be given only once
    /// Its value is an output file: given as the next argument it may not begin with "-" (but
    /// "-" alone), and only one option that writes OUT is given; an empty one, unless `take`
    /// refuses it at once, is refused once everything else is checked.
    bool writesOut = false;
    ModeFiles files = ModeFiles::Any;  ///< for an option that chooses the mode
    /// What its value must be, as "option 'NAME' needs ..." says when it is missing or wrong.
    std::string_view needs = {};
    /// Puts the value into the command line, or refuses it; null for an option without one.
    std::optional<ValueRefusal> (*take)(CommandLine& line, const std::string& value) = nullptr;
    /// For an option that chooses the mode: checks its settings together once every argument
    /// is read, and fills in the defaults; returns what is wrong.
    std::optional<std::string> (*complete)(CommandLine& line) = nullptr;
};

/// One exit status as --help and the manual page describe it.
struct ExitStatusHelp {
    int status;
    std::string_view text;
};

/// Every option, in the order --help and the manual page list them and error messages name
/// them.
std::span<const OptionRow> OptionTable();
/// Every exit status of the batch and --plot.
std::span<const ExitStatusHelp> ExitStatusTable();
/// The sentence that opens the list of options.
inline constexpr std::string_view kOptionsIntro =
    "Every option but --channel may be given once, and only one of --csv, --json, --influx and "
    "--plot; --name=VALUE is the same as --name VALUE.";
/// `text` with "{captions}" replaced by the channel captions: "OBC Reboots", "Reboot Cause"...
std::string ExpandOptionText(std::string_view text);

/// The --help text: the usage lines (one per mode, as the manual page's SYNOPSIS), description,
/// every option of OptionTable and every status of ExitStatusTable, wrapped to 79 columns.
std::string UsageText(std::string_view program);
/// The --version line: "zephyra5-decoder 0.1 (26 Jan 2022)".
std::string VersionText();

}  // namespace zephyra
