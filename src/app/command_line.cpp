// Command-line parsing.
#include "app/command_line.h"

#include <optional>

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
    bool batch = false;
    bool optionsEnded = false;
    // After an error the rest is only looked through for --csv, which keeps every argument
    // away from the toolkit.
    std::optional<std::string> error;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
            batch = true;
            if (i + 1 >= args.size()) {
                error = error.value_or(
                    "option '--csv' needs an output file (or - for standard output)");
                break;
            }
            line.csvOut = args[++i];
        } else if (arg.starts_with("--csv=")) {
            batch = true;
            line.csvOut = arg.substr(6);
        } else if (!error) {
            error = "unknown option '" + arg + "'";
        }
    }
    if (error) {
        CommandLine wrong = failure(*error);
        wrong.batch = batch;
        return wrong;
    }
    line.batch = batch;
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
        "first, then SatNOGS exports, each in name order. A folder stands for its *.kss and\n"
        "*.csv files (any letter case, not its subfolders).\n\n"
        "Options:\n"
        "  --csv OUT    decode the FILEs without a window and write every beacon as a row of\n"
        "               the CSV report to OUT (- for standard output). OUT is never an input,\n"
        "               and an existing file is replaced only when it is empty or an earlier\n"
        "               report. Inputs are never changed.\n"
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
