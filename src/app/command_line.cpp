// Command-line parsing.
#include "app/command_line.h"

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
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            line.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            line.mode = CommandLine::Mode::Help;
            return line;
        } else if (arg == "--version") {
            line.mode = CommandLine::Mode::Version;
            return line;
        } else if (arg == "--csv") {
            if (i + 1 >= args.size()) {
                return failure("option '--csv' needs an output file (or - for standard output)");
            }
            batch = true;
            line.csvOut = args[++i];
        } else if (arg.starts_with("--csv=")) {
            batch = true;
            line.csvOut = arg.substr(6);
        } else {
            return failure("unknown option '" + arg + "'");
        }
    }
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
