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
/// by `extension`: a file name that begins with "." leaves the folder alone ("/logs/.day.kss"
/// gives "/logs/.csv"), one without "." keeps all of it. No name when the file name is empty.
std::optional<std::string> ReportName(std::string_view inputPath, std::string_view extension);

/// Where a report goes when its own name is taken: "<stem>.report<extension>", the stem being
/// what ReportName keeps of the input path.
std::optional<std::string> OtherReportName(std::string_view inputPath, std::string_view extension);

/// The report name for `inputPath`, or OtherReportName where `isTaken` holds for it (a file
/// that the report may not replace); no name when that one is taken too.
std::optional<std::string> ReportPathBeside(const std::string& inputPath,
                                            std::string_view extension,
                                            const std::function<bool(const std::string&)>& isTaken);

}  // namespace zephyra
