// CSV and TLM report texts.
#include "reports/report_texts.h"

#include <algorithm>

namespace zephyra {
namespace {

// Every line of both reports ends in CR LF, including the last one.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kObcTimePrefix = "OBC Time: ";
constexpr std::string_view kRxTimePrefix = "RX Time: ";
// The rule under the title is 55 "=" characters.
constexpr std::size_t kRuleLength = 55;

/// A time label as the panel shows it, with its prefix where the label lacks it (an empty
/// label gives the prefix alone).
std::string TimeLine(std::string_view prefix, const std::string& label) {
    // A label that already has its prefix is kept as is. Otherwise the prefix is added: "12:00"
    // gives "OBC Time: 12:00".
    if (std::string_view(label).starts_with(prefix)) {
        return label;
    }
    return std::string(prefix) + label;
}

}  // namespace

std::string WindowTitle() {
    // The window title joins with one blank; the TLM report's title line uses three.
    return std::string(kProgramTitle) + " " + std::string(kAttribution);
}

ChannelTexts ChannelTableCaptions() {
    ChannelTexts captions;
    for (int i = 0; i < kChannelCount; ++i) {
        captions[static_cast<std::size_t>(i)] = ChannelTable[static_cast<std::size_t>(i)].caption;
    }
    return captions;
}

// Each caption is followed by ";", so the last one also has a trailing ";": captions "A", "B" give
// "time;A;B;\r\n".
std::string CsvHeaderLine(const ChannelTexts& captions) {
    std::string text = "time;";
    for (const std::string& caption : captions) {
        text += caption;
        text += ';';
    }
    text += kLineEnd;
    return text;
}

void AppendCsvRow(std::string& out, const TelemetryRecord& record) {
    out += record.RxTime;
    out += ';';
    for (const std::string& value : record.Values) {
        out += value;
        out += ';';
    }
    out += kLineEnd;
}

void AppendCsvRow(std::string& out, std::string_view rxTime, const Beacon& beacon,
                  const RegionalFormats& regional) {
    // The values are written side by side and appended at once: the batch writes a row for
    // every beacon.
    char values[kChannelCount * (kChannelValueTextMax + 1) + 2];
    // The buffer is sized for kChannelCount values of up to kChannelValueTextMax bytes each, each
    // with its ";", plus 2 bytes for CR LF.
    char* end = values;
    for (std::size_t c = 0; c < beacon.raw.size(); ++c) {
        // Each value is written with its channel's tenths setting from ChannelTable.
        end = WriteChannelValueText(end, regional, beacon.raw[c], ChannelTable[c].tenths);
        *end++ = ';';
    }
    end = std::copy(kLineEnd.begin(), kLineEnd.end(), end);
    out += rxTime;
    out += ';';
    // The row reaches out in two steps, rxTime with its ";" first and then the buffered values, so
    // out grows by whole pieces rather than one byte at a time.
    out.append(values, end);
}

std::string CsvReportText(const TelemetryState& state, const ChannelTexts& captions,
                          int lastRecord) {
    std::string text = CsvHeaderLine(captions);
    // Records are numbered from 1. The last is capped at kStoreSize, and a lastRecord of 0 or
    // below runs no rows, leaving the header alone.
    const int last = std::min(lastRecord, kStoreSize);
    for (int number = 1; number <= last; ++number) {
        AppendCsvRow(text, state.RecordStore[number]);
    }
    return text;
}

std::string TlmReportText(const TlmPanel& panel) {
    std::string text;
    // Every part goes through this helper, so each gets its CR LF: 6 heading lines plus one line
    // per channel, which is 15 with nine channels.
    const auto line = [&text](std::string_view content) {
        text += content;
        text += kLineEnd;
    };
    line(std::string(kProgramTitle) + "   " + std::string(kAttribution));
    line(std::string(kRuleLength, '='));
    line("");
    line(TimeLine(kObcTimePrefix, panel.obcTimeLabel));
    line(TimeLine(kRxTimePrefix, panel.rxTimeLabel));
    line("");
    for (std::size_t i = 0; i < panel.captions.size(); ++i) {
        // A channel line is "<caption>: <value> <unit>", so an empty unit still leaves the blank
        // after the value.
        line(panel.captions[i] + ": " + panel.values[i] + " " + panel.units[i]);
    }
    return text;
}

}  // namespace zephyra
