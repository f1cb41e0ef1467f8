// The program's command line: files to open in the window, or a headless CSV batch.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zephyra {

struct CommandLine {
    enum class Mode { Window, Batch, Help, Version, Error };

    Mode mode = Mode::Window;
    std::string csvOut;              ///< batch output path, "-" for standard output
    std::vector<std::string> files;  ///< files to open, in the order given
    std::string error;               ///< what is wrong, for Mode::Error
    /// --csv was given, also when something else is wrong: then nothing is the toolkit's.
    bool batch = false;
};

/// Parses the arguments after the program name. Options: --csv OUT (or --csv=OUT), --help/-h,
/// --version; "--" ends the options; anything else starting with "-" (but "-" alone) is an
/// error, the first one found is reported.
CommandLine ParseCommandLine(std::span<const std::string> args);

std::string UsageText(std::string_view program);
/// The --version line: "zephyra5-decoder 0.1 (26 Jan 2022)".
std::string VersionText();

}  // namespace zephyra
