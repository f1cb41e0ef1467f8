// A source window without a screen: the core's headless window plus the panel's texts, so that
// imports and open commands run in tests, benchmarks and fuzz targets.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/telemetry_state.h"
#include "core/text.h"
#include "sources/source_window.h"
#include "support/headless_window.h"

namespace zephyra {

class HeadlessSourceWindow : public HeadlessWindow, public SourceWindow {
public:
    explicit HeadlessSourceWindow(TelemetryState& state) : HeadlessWindow(state) {
        scroll().setChangeHandler([this] { HScroll1_Change(); });
    }

    void setPointerBusy(bool busy) override { m_pointerBusy = busy; }
    void yieldToEventLoop() override {
        ++m_yields;
        if (m_onYield) {
            m_onYield();
        }
    }
    void setPositionText(std::string_view text) override { m_positionText = text; }
    void setStatusText(std::string_view text) override { m_statusText = text; }
    void InitChannelLabels() override {}
    void clearValueBoxes() override { m_shownRecord = 0; }
    void markChannelSelected(int) override {}
    void Option1_Click(int channel) override {
        state().SelectedChannel = channel;
        scroll().setMaximum(state().RecordCount);
        HScroll1_Change();
    }
    void HScroll1_Change() override {
        m_positionText = PositionText(scroll().position(), scroll().maximum());
        if (scroll().maximum() > 0) {
            m_shownRecord = scroll().position();
        }
    }
    int recordPosition() const override { return scroll().position(); }
    void setRecordPosition(int position) override { scroll().setPosition(position); }
    void frameLogReset() override {}

    /// Runs at every yield, where the event loop would run other work.
    void setYieldHandler(std::function<void()> handler) { m_onYield = std::move(handler); }
    /// Marks the window as closed, as the user's File, Exit would.
    void setClosing(bool closing) { m_closing = closing; }
    bool closing() const override { return m_closing; }

    bool pointerBusy() const { return m_pointerBusy; }
    int yields() const { return m_yields; }
    const std::string& positionText() const { return m_positionText; }
    const std::string& statusText() const { return m_statusText; }
    /// The record the panel shows, 0 for none (empty value boxes).
    int shownRecord() const { return m_shownRecord; }

private:
    std::function<void()> m_onYield;
    bool m_closing = false;
    bool m_pointerBusy = false;
    int m_yields = 0;
    std::string m_positionText;
    std::string m_statusText;
    int m_shownRecord = 0;
};

}  // namespace zephyra
