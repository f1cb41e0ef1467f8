// The two report commands of the "TLM File" menu: Write CSV File and Write TLM File. They read
// the panel through ReportView and report what they did in the status line.
#pragma once

#include <string>
#include <string_view>

#include "core/telemetry_state.h"
#include "core/window_port.h"
#include "reports/report_texts.h"

namespace zephyra {

/// What the report commands need of the main window. Texts are bytes, one per character.
class ReportView : public StatusLine {
public:
    /// Caption of the channel selector `Option1(channel)`, channel 0..8.
    virtual std::string channelCaption(int channel) const = 0;
    /// Caption of the unit label `Label1(channel)`.
    virtual std::string unitCaption(int channel) const = 0;
    /// Text of the value box `Text1(channel)` as it stands.
    virtual std::string valueText(int channel) const = 0;
    /// Caption of `Label3`, the OBC time of the shown record.
    virtual std::string obcTimeCaption() const = 0;
    /// Caption of `Label4`, the reception time of the shown record.
    virtual std::string rxTimeCaption() const = 0;
    /// Maximum of the record scroll bar `HScroll1`; 0 while it still has its start maximum.
    virtual int scrollMaximum() const = 0;
};

/// Writes the CSV report of records 1..lastRecord beside CurrentFilePath and returns the status
/// line: "<report> has been written", "no input file", or why nothing was written. The report
/// replaces only an earlier report or an empty file, never an input; where its name holds
/// another file it goes to OtherReportName, and where that one does too, nothing is written.
/// Used by the menu command and usable without a window.
std::string WriteCsvReport(const TelemetryState& state, const ChannelTexts& captions,
                           int lastRecord);

/// Writes the TLM report of `panel` beside CurrentFilePath (which becomes "zephyra5.tlm" when
/// empty) and returns the status line.
std::string WriteTlmReport(TelemetryState& state, const TlmPanel& panel);

class ReportCommands {
public:
    ReportCommands(TelemetryState& state, ReportView& view) : m_state(state), m_view(view) {}

    /// "Write CSV File": every record up to the scroll bar's maximum, headed by the selectors'
    /// captions.
    void WriteCSVFile_Click();
    /// "Write TLM File": the panel as it stands.
    void WriteTLMFile_Click();

private:
    void writeTlm();
    void reportOutOfMemory(std::string_view extension);

    TelemetryState& m_state;
    ReportView& m_view;
};

}  // namespace zephyra
