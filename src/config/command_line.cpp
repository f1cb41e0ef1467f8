// Command-line parsing and the order in which a batch of files is opened.
#include "command_line.h"

#include <algorithm>

#include "open_commands.h"

namespace zephyra {

namespace {

// Folds only the ASCII letters A to Z to lower case; every other byte, including those of UTF-8
// sequences, comes back unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Matches the extension in any letter case by lowering only the path's tail, since the pattern is
// lower case already: "LOG.CSV" and "a.Csv" both match, while a path shorter than four characters
// never does.
bool endsWithCsv(std::string_view path) {
    constexpr std::string_view ext = ".csv";
    if (path.size() < ext.size()) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - ext.size());
    return std::equal(tail.begin(), tail.end(), ext.begin(),
                      [](char a, char b) { return lower(a) == b; });
}

// Builds an Error result whose other fields keep their defaults, so next to the message the caller
// sees no files and no output path.
CommandLine failure(std::string message) {
    CommandLine line;
    line.mode = CommandLine::Mode::Error;
    line.error = std::move(message);
    return line;
}

}  // namespace

// Orders by the lowered bytes as unsigned values, so letters compare without regard to case and
// bytes above 127 sort after ASCII; "b" comes before "C", and a string that is a prefix of another
// comes first.
bool LessIgnoringCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
    });
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
    CommandLine line;
    bool batch = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", an empty argument, anything not led by "-" and everything after "--" is a
        // file, so "--" lets a file named "-x" be given.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            line.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help and version return at once, so the arguments after them, even unknown options,
            // are never checked.
            line.mode = CommandLine::Mode::Help;
            return line;
        } else if (arg == "--version") {
            line.mode = CommandLine::Mode::Version;
            return line;
        } else if (arg == "--csv") {
            // The separate form takes the next argument whatever it looks like: "--csv --help"
            // writes the report to a file named "--help".
            if (i + 1 >= args.size()) {
                return failure("option '--csv' needs an output file (or - for standard output)");
            }
            batch = true;
            line.csvOut = args[++i];
        } else if (arg.starts_with("--csv=")) {
            batch = true;
            // "--csv=" with nothing after it leaves csvOut empty, which the check after the loop
            // turns into a usage error.
            line.csvOut = arg.substr(6);
        } else {
            return failure("unknown option '" + arg + "'");
        }
    }
    // A later --csv overrides an earlier one, and the checks run only once every argument is read,
    // so "--csv out.csv a.kss" and "a.kss --csv out.csv" give the same batch.
    if (batch) {
        if (line.csvOut.empty()) {
            return failure("option '--csv' needs an output file (or - for standard output)");
        }
        if (line.files.empty()) {
            return failure("no input files for '--csv'");
        }
        line.mode = CommandLine::Mode::Batch;
    }
    return line;
}

// Each path goes to exactly one list by its extension, anything not ending in .csv to kissFiles;
// the stable sorts keep the command-line order of paths that compare equal.
OpenBatch SplitOpenBatch(const std::vector<std::string>& files) {
    OpenBatch batch;
    for (const std::string& file : files) {
        (endsWithCsv(file) ? batch.csvFiles : batch.kissFiles).push_back(file);
    }
    std::stable_sort(batch.kissFiles.begin(), batch.kissFiles.end(), PathLessIgnoringCase);
    std::stable_sort(batch.csvFiles.begin(), batch.csvFiles.end(), PathLessIgnoringCase);
    return batch;
}

std::string UsageText(std::string_view program) {
    std::string text;
    text += "Usage: ";
    text += program;
    text += " [FILE...]\n       ";
    text += program;
    text += " --csv OUT FILE...\n\n";
    text +=
        "Decodes the telemetry beacons of the satellite ZEPHYRA-5 from KISS logs (*.kss) and\n"
        "SatNOGS CSV exports (*.csv).\n\n"
        "Without --csv the window opens and the FILEs are opened in it as one batch: KISS logs\n"
        "first, then SatNOGS exports, each in name order.\n\n"
        "Options:\n"
        "  --csv OUT    decode the FILEs without a window and write the CSV report to OUT\n"
        "               (- for standard output)\n"
        "  -h, --help   show this help and exit\n"
        "  --version    show the version and exit\n\n"
        "Exit status: 0 on success, 1 when the report is incomplete (a file that cannot be\n"
        "read, beacons that did not fit into the 1000 records, an OUT that cannot be written),\n"
        "2 for a usage error.\n";
    return text;
}

}  // namespace zephyra
