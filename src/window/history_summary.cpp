// The history window's summary texts, counted in words that agree with their numbers.
#include "window/history_summary.h"

#include <string_view>

#include "core/text.h"

namespace zephyra {

namespace {

// Chooses the word by the count: 1 gives "1 file", while 0 or 2 give "0 files" and "2 files".
std::string countText(std::uint64_t count, std::string_view one, std::string_view many) {
    std::string text = DecimalText(count);
    text += ' ';
    text += count == 1 ? one : many;
    return text;
}

/// `text` without the blanks, tabs and line ends at either end.
std::string trimmed(const std::string& text) {
    // All the blanks that std::isspace knows in the C locale.
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return {};
    }
    // `last` is at least `first` here, because a non-blank exists. For example, "a: x\nb: y\n"
    // gives "a: x\nb: y", which drops the line end that the tip loop adds after its last reason.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// Builds the text in a fixed order: counts, untimed, over the limit, cancelled, problems and then
// the note. Each part is joined with "; ", except the note, which is joined with ". ".
HistorySummaryText HistorySummary(const HistoryData& data,
                                  const std::vector<std::pair<std::string, std::string>>& problems,
                                  bool cancelled, const std::string& note, std::size_t limit) {
    HistorySummaryText summary;
    std::string& text = summary.text;
    text = countText(data.size(), "beacon", "beacons") + " from " +
           countText(data.fileNames.size(), "file", "files");
    if (data.untimed > 0) {
        text += "; " + DecimalText(data.untimed) + " without a reception time left out";
    }
    if (data.overLimit > 0) {
        text += "; " + DecimalText(data.overLimit) + " left out beyond the limit of " +
                DecimalText(limit) + " beacons";
    }
    if (cancelled) {
        text += "; reading cancelled";
    }
    std::string tip;
    for (const auto& [path, reason] : problems) {
        // An empty path marks a problem of the reading as a whole, so its reason stands alone on
        // its line.
        if (!path.empty()) {
            tip += path + ": ";
        }
        tip += reason + '\n';
    }
    if (!problems.empty()) {
        text += "; " + countText(problems.size(), "problem", "problems") + " (see the tip)";
    }
    if (!note.empty()) {
        text += ". " + note;
    }
    summary.tip = trimmed(tip);
    return summary;
}

std::string ReadingProgressText(std::size_t done, std::size_t total, std::uint64_t beacons) {
    return "Reading... " + DecimalText(done) + " of " + DecimalText(total) + " files, " +
           countText(beacons, "beacon", "beacons");
}

}  // namespace zephyra
