// Report names: cut at the first "." of the file name, and kept apart from the input file.
#include "reports/report_name.h"

#include "core/text.h"

namespace zephyra {
namespace {

/// Where the part before the extension ends, or nothing when there is no such part.
std::optional<std::size_t> StemEnd(std::string_view path) {
    const std::size_t nameStart = path.size() - FileNameOf(path).size();
    const std::size_t dot = path.find('.', nameStart);
    const std::size_t end = dot == std::string_view::npos ? path.size() : dot;
    if (end == nameStart) {
        return std::nullopt;
    }
    return end;
}

}  // namespace

std::optional<std::string> ReportName(std::string_view inputPath, std::string_view extension) {
    const auto end = StemEnd(inputPath);
    if (!end) {
        return std::nullopt;
    }
    std::string name(inputPath.substr(0, *end));
    name += extension;
    return name;
}

std::optional<std::string> ReportPathBeside(
    const std::string& inputPath, std::string_view extension,
    const std::function<bool(const std::string&)>& isInput) {
    auto name = ReportName(inputPath, extension);
    if (!name || !isInput(*name)) {
        return name;
    }
    std::string other = inputPath.substr(0, *StemEnd(inputPath));
    other += ".report";
    other += extension;
    if (isInput(other)) {
        return std::nullopt;
    }
    return other;
}

}  // namespace zephyra
