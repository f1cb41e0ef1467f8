// The names of the CSV and TLM reports, formed from the path of the file last opened.
#pragma once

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

/// True when both paths name the same file: the same text, or the same existing file.
bool NamesSameFile(const std::string& first, const std::string& second);

/// The report name for `inputPath`, never the input file itself: where ReportName gives the
/// opened file, the report becomes "<stem>.report<extension>" beside it. `inputIsOpenedFile` is
/// false for the TLM default name, which a report may replace.
std::optional<std::string> ReportPathBeside(const std::string& inputPath,
                                            std::string_view extension, bool inputIsOpenedFile);

}  // namespace zephyra
