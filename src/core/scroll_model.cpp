// The record scroll bar's range and position.
#include "core/scroll_model.h"

#include <algorithm>

namespace zephyra {

void ScrollModel::setMaximum(int maximum) {
    m_maximum = maximum;
    m_maximumSet = true;
    // A maximum under 1 clamps to the minimum instead: maximum 0 moves position 5 to 1, not 0.
    const int high = std::max(minimum(), m_maximum);
    if (m_position > high) {
        m_position = high;
        if (m_onChange) {
            m_onChange();
        }
    }
}

void ScrollModel::setPosition(int position) {
    // A maximum below the minimum swaps the bounds, so maximum 0 allows 0 or 1; a clamped position
    // equal to the current one runs no handler.
    const int low = std::min(minimum(), m_maximum);
    const int high = std::max(minimum(), m_maximum);
    const int clamped = std::clamp(position, low, high);
    if (clamped == m_position) {
        return;
    }
    m_position = clamped;
    if (m_onChange) {
        m_onChange();
    }
}

}  // namespace zephyra
