// The report commands: name the report, write it safely, tell the user what happened.
#include "reports/report_commands.h"

#include <new>

#include "files/file_io.h"
#include "reports/report_name.h"

namespace zephyra {
namespace {

std::string WriteReport(const TelemetryState& state, std::string_view extension,
                        std::string_view text) {
    const std::string& inputPath = state.CurrentFilePath;
    // The TLM default name stands for no opened file: a report may replace it.
    const bool inputIsOpenedFile = inputPath != kDefaultTlmFilePath;
    // An earlier report begins with the line this one begins with (the CSV header, the TLM
    // title line); a file that begins otherwise is someone else's and stays.
    const std::string_view firstLine = text.substr(0, text.find('\n') + 1);
    const auto isTaken = [&](const std::string& path) {
        return (inputIsOpenedFile && NamesSameFile(path, inputPath)) ||
               state.namesInputFile(path) || IsForeignFile(path, firstLine);
    };
    const auto name = ReportName(inputPath, extension);
    if (!name) {
        return "no report name can be formed from " + inputPath;
    }
    const auto path = ReportPathBeside(inputPath, extension, isTaken);
    if (!path) {
        std::string status = "the ";
        status += extension.substr(1);
        status += " report was not written: " + *name + " and " +
                  *OtherReportName(inputPath, extension) +
                  " hold other files, which stay as they are";
        return status;
    }
    const FileWriteResult result = WriteFileAtomically(*path, text);
    if (!result.written) {
        return *path + " could not be written: " + result.reason;
    }
    return *path + " has been written";
}

}  // namespace

std::string WriteCsvReport(const TelemetryState& state, const ChannelTexts& captions,
                           int lastRecord) {
    if (state.CurrentFilePath.empty()) {
        return "no input file";
    }
    return WriteReport(state, kCsvExtension, CsvReportText(state, captions, lastRecord));
}

std::string WriteTlmReport(TelemetryState& state, const TlmPanel& panel) {
    if (state.CurrentFilePath.empty()) {
        state.CurrentFilePath = kDefaultTlmFilePath;
    }
    return WriteReport(state, kTlmExtension, TlmReportText(panel));
}

void ReportCommands::WriteCSVFile_Click() {
    try {
        ChannelTexts captions;
        for (int i = 0; i < kChannelCount; ++i) {
            captions[static_cast<std::size_t>(i)] = m_view.channelCaption(i);
        }
        m_view.setStatusText(WriteCsvReport(m_state, captions, m_view.scrollMaximum()));
    } catch (const std::bad_alloc&) {
        reportOutOfMemory(kCsvExtension);
    }
}

void ReportCommands::WriteTLMFile_Click() {
    try {
        writeTlm();
    } catch (const std::bad_alloc&) {
        reportOutOfMemory(kTlmExtension);
    }
}

void ReportCommands::reportOutOfMemory(std::string_view extension) {
    // The old report, if any, stays as it was: nothing was renamed over it.
    std::string text = "memory ran out; the ";
    text += extension.substr(1);
    text += " report of ";
    text += m_state.CurrentFilePath;
    text += " was not written";
    m_view.setStatusText(text);
}

void ReportCommands::writeTlm() {
    TlmPanel panel;
    for (int i = 0; i < kChannelCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        panel.captions[k] = m_view.channelCaption(i);
        panel.values[k] = m_view.valueText(i);
        panel.units[k] = m_view.unitCaption(i);
    }
    panel.obcTimeLabel = m_view.obcTimeCaption();
    panel.rxTimeLabel = m_view.rxTimeCaption();
    m_view.setStatusText(WriteTlmReport(m_state, panel));
}

}  // namespace zephyra
