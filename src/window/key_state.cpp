// Key-state tracking for the pair gesture.
#include "window/key_state.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace zephyra {

// Only these two codes have a slot; for any other key, press and release do nothing and the query
// returns 0.
KeyStateTracker::KeyState* KeyStateTracker::find(int virtualKey) {
    switch (virtualKey) {
        case kVirtualKeyRightButton:
            return &m_keys[0];
        case kVirtualKeyShift:
            return &m_keys[1];
        default:
            return nullptr;
    }
}

void KeyStateTracker::press(int virtualKey, bool autoRepeat) {
    if (KeyState* key = find(virtualKey)) {
        // A repeat while the key is up (after releaseAll, say) counts as a fresh press.
        if (!autoRepeat || !key->down) {
            key->pressedSinceQuery = true;
        }
        key->down = true;
    }
}

// The "pressed since" bit survives the release, so a press and release between two queries is
// still reported as 0x0001.
void KeyStateTracker::release(int virtualKey) {
    if (KeyState* key = find(virtualKey)) {
        key->down = false;
    }
}

// Clears only the down bits; presses not yet queried are still reported.
void KeyStateTracker::releaseAll() {
    for (KeyState& key : m_keys) {
        key.down = false;
    }
}

// Shift pressed and held: first query 0x8001, next 0x8000; after its release, 0.
std::uint16_t KeyStateTracker::GetAsyncKeyState(int virtualKey) {
    KeyState* key = find(virtualKey);
    if (key == nullptr) {
        return 0;
    }
    std::uint16_t state = 0;
    if (key->down) {
        state |= kKeyDownNow;
    }
    if (key->pressedSinceQuery) {
        state |= kKeyPressedSinceQuery;
    }
    key->pressedSinceQuery = false;
    return state;
}

bool KeyStateFilter::eventFilter(QObject* watched, QEvent* event) {
    // One event may pass here several times on its way to a widget; press and release only set
    // states, so the repeats change nothing.
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Shift) {
                press(kVirtualKeyShift, key->isAutoRepeat());
            }
            break;
        }
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Holding a key makes Qt send releases flagged as repeats; ignoring them keeps the key
            // down.
            if (key->key() == Qt::Key_Shift && !key->isAutoRepeat()) {
                release(kVirtualKeyShift);
            }
            break;
        }
        case QEvent::MouseButtonPress:
        // Qt delivers the second press of a double click as a double-click event, so it must count
        // as a press too.
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
                press(kVirtualKeyRightButton);
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
                release(kVirtualKeyRightButton);
            }
            break;
        case QEvent::ApplicationDeactivate:
            // Releases outside the program's windows never reach it.
            releaseAll();
            break;
        default:
            break;
    }
    // The base filter returns false, so the event still reaches its widget.
    return QObject::eventFilter(watched, event);
}

}  // namespace zephyra
