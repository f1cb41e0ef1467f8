// The bytes of the CSV table of all records and of the TLM report of the shown record. Both
// are text, one byte per character, every line ended by CR LF.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/channel_table.h"
#include "core/decoder.h"
#include "core/regional.h"
#include "core/telemetry_state.h"

namespace zephyra {

inline constexpr std::string_view kProgramTitle = "ZEPHYRA-5 Telemetry Decoder";
/// Follows the title: after one blank in the window title, after three in the TLM report.
inline constexpr std::string_view kAttribution = "(ZEPHYRA-5 decoder project)";

/// The main window's title: the program title, a blank and the attribution.
std::string WindowTitle();

using ChannelTexts = std::array<std::string, kChannelCount>;

/// The captions of the channel table, as the panel's selectors show them.
ChannelTexts ChannelTableCaptions();

/// The CSV table's header line: "time;" and each caption with ";", CR LF.
std::string CsvHeaderLine(const ChannelTexts& captions);
/// Appends a record's line of the CSV table: RxTime and the nine values, each followed by ";",
/// then CR LF.
void AppendCsvRow(std::string& out, const TelemetryRecord& record);
/// The same row for a beacon received at `rxTime`, its values written as the record's are.
void AppendCsvRow(std::string& out, std::string_view rxTime, const Beacon& beacon,
                  const RegionalFormats& regional);

/// The CSV table: "time;" and each caption with ";", then one line per record 1..lastRecord:
/// RxTime and the nine values, each followed by ";". Records beyond the store's last slot are
/// left out; a lastRecord below 1 gives the header alone.
std::string CsvReportText(const TelemetryState& state, const ChannelTexts& captions,
                          int lastRecord);

/// What the TLM report shows: the panel as it stands.
struct TlmPanel {
    ChannelTexts captions;     ///< Option1(0..8)
    ChannelTexts values;       ///< Text1(0..8), typed text included
    ChannelTexts units;        ///< Label1(0..8)
    std::string obcTimeLabel;  ///< Label3, "OBC Time: <time>" or empty
    std::string rxTimeLabel;   ///< Label4, "RX Time: <time>" or empty
};

/// The 15-line TLM report: title line, rule, blank, OBC and RX time, blank, nine channel lines
/// "<caption>: <value> <unit>".
std::string TlmReportText(const TlmPanel& panel);

}  // namespace zephyra
