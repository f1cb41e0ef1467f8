// A source window without a screen: the panel's texts, the scroll bar and the frame log as plain
// state, so that imports and open commands run in batch use and in tests.
#pragma once

#include <charconv>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scroll_model.h"
#include "core/telemetry_state.h"
#include "sources/source_window.h"

namespace zephyra {

// Every call through the window interface is recorded as state that callers read back through the
// getters. The scroll model drives the position text just as a scroll bar's change event would.
class HeadlessSourceWindow : public SourceWindow {
public:
    explicit HeadlessSourceWindow(TelemetryState& state) : m_state(state) {
        // The handler captures `this`. The scroll model is a member, so it never outlives the
        // window.
        m_scroll.setChangeHandler([this] { HScroll1_Change(); });
    }

    // WindowPort
    void setNameLabel(std::string_view name) override { m_nameLabel = name; }
    void setScrollMaximum(int maximum) override { m_scroll.setMaximum(maximum); }
    // Lines are appended directly to the shared telemetry state, with nothing added between them.
    void appendFrameLogLine(std::string_view line) override { m_state.FrameLog += line; }
    void showMessage(std::string_view text) override { m_messages.emplace_back(text); }

    // SourceWindow
    void setPointerBusy(bool busy) override { m_pointerBusy = busy; }
    void yieldToEventLoop() override {
        ++m_yields;
        // A handler can run work at each yield, such as turning a cancel flag on partway through
        // an import.
        if (m_onYield) {
            m_onYield();
        }
    }
    void setPositionText(std::string_view text) override { m_positionText = text; }
    void setStatusText(std::string_view text) override { m_statusText = text; }
    void InitChannelLabels() override { m_labelsSet = true; }
    void clearValueBoxes() override { m_shownRecord = 0; }
    void markChannelSelected(int channel) override { m_markedChannel = channel; }
    // Selecting a channel resets the scroll range to the record count and refreshes the position,
    // as a click on the panel would.
    void Option1_Click(int channel) override {
        m_state.SelectedChannel = channel;
        m_scroll.setMaximum(m_state.RecordCount);
        HScroll1_Change();
    }
    // The position text is written as "#position / maximum", for example "#3 / 10". With a maximum
    // of 0, the shown record keeps whatever it had; only clearValueBoxes sets it to 0.
    void HScroll1_Change() override {
        m_positionText.clear();
        m_positionText += '#';
        appendDecimal(m_positionText, m_scroll.position());
        m_positionText += " / ";
        appendDecimal(m_positionText, m_scroll.maximum());
        if (m_scroll.maximum() > 0) {
            m_shownRecord = m_scroll.position();
        }
    }
    // Nothing is cleared here, so m_state.FrameLog keeps its lines.
    void frameLogReset() override {}

    /// Runs at every yield, where the event loop would run other work.
    void setYieldHandler(std::function<void()> handler) { m_onYield = std::move(handler); }

    const std::string& nameLabel() const { return m_nameLabel; }
    ScrollModel& scroll() { return m_scroll; }
    const std::vector<std::string>& messages() const { return m_messages; }
    bool pointerBusy() const { return m_pointerBusy; }
    int yields() const { return m_yields; }
    const std::string& positionText() const { return m_positionText; }
    const std::string& statusText() const { return m_statusText; }
    bool labelsSet() const { return m_labelsSet; }
    int markedChannel() const { return m_markedChannel; }
    /// The record the panel shows, 0 for none (empty value boxes).
    int shownRecord() const { return m_shownRecord; }

private:
    static void appendDecimal(std::string& out, int value) {
        // Sixteen characters hold any int with its sign, so to_chars cannot run out of room, and
        // ptr marks the end of the digits.
        char digits[16];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }

    TelemetryState& m_state;
    std::string m_nameLabel;
    ScrollModel m_scroll;
    std::vector<std::string> m_messages;
    std::function<void()> m_onYield;
    bool m_pointerBusy = false;
    int m_yields = 0;
    std::string m_positionText;
    std::string m_statusText;
    bool m_labelsSet = false;
    // -1 means no channel has been marked yet.
    int m_markedChannel = -1;
    int m_shownRecord = 0;
};

}  // namespace zephyra
