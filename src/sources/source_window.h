// What the frame sources and the open commands need of the main window, beyond the decoder's
// door: pointer, status and position texts, the channel selection and yields; and the context
// they work in.
#pragma once

#include <string_view>

#include "core/clock.h"
#include "core/decoder.h"
#include "core/regional.h"
#include "core/telemetry_state.h"
#include "core/window_port.h"

namespace zephyra {

/// The decoder's door is a virtual base, so that a window may take its handling of it from a
/// class that implements only the door (the test windows do).
class SourceWindow : public virtual WindowPort, public StatusLine {
public:
    /// Hourglass (true) or the default arrow (false).
    virtual void setPointerBusy(bool busy) = 0;
    /// Lets the event loop handle what is pending (repaint, live frames, other commands).
    virtual void yieldToEventLoop() = 0;
    /// True once the window has been closed: a command that yields ends at its next yield,
    /// reading and rewriting no further file.
    virtual bool closing() const { return false; }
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
    /// The record scroll bar's position.
    virtual int recordPosition() const = 0;
    /// Moves the record scroll bar's position as the user would: its change handling runs when
    /// the position moved.
    virtual void setRecordPosition(int position) = 0;
    /// The frame log in the state was emptied or replaced; the window refreshes its view of it.
    virtual void frameLogReset() = 0;
};

/// What the frame sources and the open commands work on: the shared state, the main window and
/// the platform's regional formats and clock.
struct SourceContext {
    TelemetryState& state;
    SourceWindow& window;
    const RegionalFormats& regional;
    const Clock& clock;

    /// The window's store of this context, with the window as its door.
    CoreContext core() const { return {state, window, regional}; }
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
