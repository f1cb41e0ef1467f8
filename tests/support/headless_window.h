// A window without a screen: the name label, the scroll bar and the frame log as plain state.
// The core's tests and benchmark use it; HeadlessSourceWindow extends it for the sources' tests.
#pragma once

#include <string>
#include <vector>

#include "core/scroll_model.h"
#include "core/telemetry_state.h"
#include "core/window_port.h"

namespace zephyra {

class HeadlessWindow : public virtual WindowPort {
public:
    explicit HeadlessWindow(TelemetryState& state) : m_state(state) {}

    void setNameLabel(std::string_view name) override { m_nameLabel = name; }
    void setScrollMaximum(int maximum) override { m_scroll.setMaximum(maximum); }
    void appendFrameLogLine(std::string_view line) override { m_state.FrameLog += line; }
    void showMessage(std::string_view text) override { m_messages.emplace_back(text); }

    const std::string& nameLabel() const { return m_nameLabel; }
    ScrollModel& scroll() { return m_scroll; }
    const ScrollModel& scroll() const { return m_scroll; }
    const std::vector<std::string>& messages() const { return m_messages; }

protected:
    TelemetryState& state() { return m_state; }

private:
    TelemetryState& m_state;
    std::string m_nameLabel;
    ScrollModel m_scroll;
    std::vector<std::string> m_messages;
};

}  // namespace zephyra
