// The names of the CSV and TLM reports, formed from the path of the file last opened.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zephyra {

inline constexpr std::string_view kCsvExtension = ".csv";
inline constexpr std::string_view kTlmExtension = ".tlm";
/// What the TLM command puts into an empty CurrentFilePath; it names no opened file.
inline constexpr std::string_view kDefaultTlmFilePath = "zephyra5.tlm";

/// The input path up to the first "." of its file name (the part after the last "/"), followed
/// by `extension`; a file name without "." keeps all of it. No name when the file name is empty
/// or begins with ".".
std::optional<std::string> ReportName(std::string_view inputPath, std::string_view extension);

/// The report name for `inputPath`, never an input file: where ReportName gives a file for
/// which `isInput` holds, the report becomes "<stem>.report<extension>" beside it; no name when
/// that is an input file too.
std::optional<std::string> ReportPathBeside(const std::string& inputPath,
                                            std::string_view extension,
                                            const std::function<bool(const std::string&)>& isInput);

}  // namespace zephyra
