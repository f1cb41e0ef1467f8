// A source window for tests: behaves like the headless one and records every call the frame
// sources make, in order, as short texts ("yield", "status /tmp/a.kss", "Option1_Click 0").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "support/headless_source_window.h"

namespace zephyra::test {

// Each override records a short text and then forwards to the headless base, so the window still
// behaves as usual while a test checks the order of calls. Recording before forwarding puts a call
// ahead of any overridden call that the base method makes in turn.
class FakeSourceWindow : public HeadlessSourceWindow {
public:
    explicit FakeSourceWindow(TelemetryState& state) : HeadlessSourceWindow(state) {}

    void setNameLabel(std::string_view name) override {
        record("name", name);
        HeadlessSourceWindow::setNameLabel(name);
    }
    void setScrollMaximum(int maximum) override {
        record("maximum", maximum);
        HeadlessSourceWindow::setScrollMaximum(maximum);
    }
    void showMessage(std::string_view text) override {
        record("message", text);
        HeadlessSourceWindow::showMessage(text);
    }
    // The flag becomes its own word, "hourglass" or "arrow", so the text carries no argument.
    void setPointerBusy(bool busy) override {
        record(busy ? "hourglass" : "arrow");
        HeadlessSourceWindow::setPointerBusy(busy);
    }
    void yieldToEventLoop() override {
        record("yield");
        HeadlessSourceWindow::yieldToEventLoop();
    }
    void setPositionText(std::string_view text) override {
        record("position", text);
        HeadlessSourceWindow::setPositionText(text);
    }
    void setStatusText(std::string_view text) override {
        record("status", text);
        HeadlessSourceWindow::setStatusText(text);
    }
    void InitChannelLabels() override {
        record("InitChannelLabels");
        HeadlessSourceWindow::InitChannelLabels();
    }
    void clearValueBoxes() override {
        record("clearValueBoxes");
        HeadlessSourceWindow::clearValueBoxes();
    }
    void markChannelSelected(int channel) override {
        record("mark", channel);
        HeadlessSourceWindow::markChannelSelected(channel);
    }
    void Option1_Click(int channel) override {
        record("Option1_Click", channel);
        HeadlessSourceWindow::Option1_Click(channel);
    }
    void HScroll1_Change() override {
        record("HScroll1_Change");
        HeadlessSourceWindow::HScroll1_Change();
    }
    void frameLogReset() override {
        record("frameLogReset");
        HeadlessSourceWindow::frameLogReset();
    }

    /// Every call so far, oldest first. Frame-log lines are not recorded: they are in FrameLog.
    const std::vector<std::string>& calls() const { return m_calls; }
    // Lets a test drop the calls made while setting up, so that it compares only the calls of the
    // step under test.
    void clearCalls() { m_calls.clear(); }
    /// The recorded calls that begin with `prefix`.
    std::vector<std::string> callsStartingWith(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : m_calls) {
            // substr clamps at the call's length, so a call shorter than the prefix never matches.
            // "status" matches "status /tmp/a.kss", and an empty prefix returns every call.
            if (std::string_view(call).substr(0, prefix.size()) == prefix) {
                found.push_back(call);
            }
        }
        return found;
    }

private:
    void record(std::string_view what) { m_calls.emplace_back(what); }
    // Joins with one space: "position" and "12:00" give "position 12:00"; an empty argument leaves
    // a trailing space, as in "status ".
    void record(std::string_view what, std::string_view argument) {
        std::string call(what);
        call += ' ';
        call += argument;
        m_calls.push_back(std::move(call));
    }
    // Numbers go through the decimal text, so Option1_Click(0) is recorded as "Option1_Click 0".
    void record(std::string_view what, int argument) { record(what, DecimalText(argument)); }

    std::vector<std::string> m_calls;
};

}  // namespace zephyra::test
