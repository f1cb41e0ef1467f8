// The record scroll bar as the program sees it: minimum 1, a maximum that may lie below the
// minimum, and a position that follows a maximum set below it.
#pragma once

#include <functional>

namespace zephyra {

class ScrollModel {
public:
    int minimum() const { return 1; }
    int maximum() const { return m_maximum; }
    int position() const { return m_position; }
    /// True until the maximum is first set: the bar still has the widget's start maximum, which
    /// stands for no records at all.
    bool hasStartMaximum() const { return !m_maximumSet; }

    /// Runs whenever the position changes, inside the call that changed it.
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }

    /// A maximum below the position moves the position down to it, but never below the
    /// minimum (a maximum of 0 leaves it on 1), and runs the change handler at once.
    void setMaximum(int maximum);
    /// Moves the position within minimum..maximum and runs the change handler when it moved.
    /// While the maximum lies below the minimum the range is maximum..minimum: with a maximum
    /// of 0 the position may be 0 or 1.
    void setPosition(int position);

private:
    int m_maximum = 32767;  // the widget's own default until the decoder or a selection sets it
    int m_position = 1;
    bool m_maximumSet = false;
    std::function<void()> m_onChange;
};

}  // namespace zephyra
