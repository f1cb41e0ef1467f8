// Mirroring the scroll model onto the widget.
#include "window/record_scroll_bar.h"

#include <QSignalBlocker>
#include <algorithm>

namespace zephyra {

RecordScrollBar::RecordScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setSingleStep(1);
    setPageStep(10);
    m_model.setChangeHandler([this] {
        mirror();
        if (m_onChange) {
            m_onChange();
        }
    });
    mirror();
    connect(this, &QScrollBar::valueChanged, this, [this](int value) { setRecordPosition(value); });
}

void RecordScrollBar::setRecordMaximum(int maximum) {
    m_model.setMaximum(maximum);
    mirror();
}

void RecordScrollBar::setRecordPosition(int position) {
    m_model.setPosition(position);
    // A move the model refused (out of range) puts the widget back where the model stands.
    mirror();
}

void RecordScrollBar::mirror() {
    const QSignalBlocker blocker(this);
    const bool hasRange = m_model.maximum() >= m_model.minimum();
    setRange(m_model.minimum(), std::max(m_model.minimum(), m_model.maximum()));
    setValue(m_model.position());
    setEnabled(hasRange);
}

}  // namespace zephyra
