// The record scroll bar `HScroll1`: core's ScrollModel holds range and position, the Qt
// scroll bar mirrors it, and the user's moves go through the model.
#pragma once

#include <QScrollBar>
#include <functional>

#include "core/scroll_model.h"

namespace zephyra {

class RecordScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit RecordScrollBar(QWidget* parent = nullptr);

    const ScrollModel& model() const { return m_model; }
    int recordMaximum() const { return m_model.maximum(); }
    int recordPosition() const { return m_model.position(); }

    /// Sets the maximum; a maximum below the position moves the position down and runs the
    /// change handler before this returns. Below the minimum the bar is shown disabled.
    void setRecordMaximum(int maximum);
    /// Moves the position as the user would; runs the change handler when it moved.
    void setRecordPosition(int position);
    /// Runs whenever the position changes.
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }

private:
    void mirror();

    ScrollModel m_model;
    std::function<void()> m_onChange;
};

}  // namespace zephyra
