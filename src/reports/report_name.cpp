// Report names: cut at the first "." of the file name, and kept apart from the input file and
// from files that are no earlier reports.
#include "reports/report_name.h"

#include "core/text.h"
#include "files/file_io.h"

namespace zephyra {
namespace {

/// Where the part before the extension ends: at the first "." of the file name, or at its end.
/// Nothing when the path has no file name.
std::optional<std::size_t> StemEnd(std::string_view path) {
    const std::size_t nameStart = path.size() - FileNameOf(path).size();
    if (nameStart == path.size()) {
        return std::nullopt;
    }
    const std::size_t dot = path.find('.', nameStart);
    return dot == std::string_view::npos ? path.size() : dot;
}

std::optional<std::string> WithExtension(std::string_view inputPath, std::string_view middle,
                                         std::string_view extension) {
    const auto end = StemEnd(inputPath);
    if (!end) {
        return std::nullopt;
    }
    std::string name(inputPath.substr(0, *end));
    name += middle;
    name += extension;
    return name;
}

}  // namespace

std::optional<std::string> ReportName(std::string_view inputPath, std::string_view extension) {
    return WithExtension(inputPath, "", extension);
}

std::optional<std::string> OtherReportName(std::string_view inputPath, std::string_view extension) {
    return WithExtension(inputPath, ".report", extension);
}

std::optional<std::string> ReportPathBeside(
    const std::string& inputPath, std::string_view extension,
    const std::function<bool(const std::string&)>& isTaken) {
    auto name = ReportName(inputPath, extension);
    if (!name || !isTaken(*name)) {
        return name;
    }
    auto other = OtherReportName(inputPath, extension);
    if (isTaken(*other)) {
        return std::nullopt;
    }
    return other;
}

}  // namespace zephyra
