// What the frame sources and the open commands need of the main window, beyond the decoder's
// door: pointer, status and position texts, the channel selection and yields.
#pragma once

#include <string_view>

#include "core/window_port.h"

namespace zephyra {

class SourceWindow : public WindowPort, public StatusLine {
public:
    /// Hourglass (true) or the default arrow (false).
    virtual void setPointerBusy(bool busy) = 0;
    /// Lets the event loop handle what is pending (repaint, live frames, other commands).
    virtual void yieldToEventLoop() = 0;
    /// The position box `Text2`.
    virtual void setPositionText(std::string_view text) = 0;

    /// Puts the channel captions and units on the panel.
    virtual void InitChannelLabels() = 0;
    /// Empties the nine value boxes `Text1(0..8)`.
    virtual void clearValueBoxes() = 0;
    /// Marks the selector `Option1(channel)` as selected.
    virtual void markChannelSelected(int channel) = 0;
    /// The channel selection: highlight, frame caption, scroll range, chart, panel.
    virtual void Option1_Click(int channel) = 0;
    /// The record scroll bar's change handling.
    virtual void HScroll1_Change() = 0;
    /// The frame log in the state was emptied or replaced; the window refreshes its view of it.
    virtual void frameLogReset() = 0;
};

/// The end-of-import refresh: default pointer, channel 0 marked and selected, then the scroll
/// bar's change handling so that the panel ends on the record at the scroll position.
inline void RefreshAfterImport(SourceWindow& window) {
    window.setPointerBusy(false);
    window.markChannelSelected(0);
    window.Option1_Click(0);
    window.HScroll1_Change();
}

}  // namespace zephyra
