// The asynchronous key state of the Shift key and the right mouse button, as the pair gesture
// reads it: bit 0x8000 while the key is down, bit 0x0001 when it was pressed since the
// previous query of that key. The query clears the "pressed since" bit.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>

namespace zephyra {

inline constexpr int kVirtualKeyRightButton = 2;
inline constexpr int kVirtualKeyShift = 16;

inline constexpr std::uint16_t kKeyDownNow = 0x8000;
inline constexpr std::uint16_t kKeyPressedSinceQuery = 0x0001;

/// Where the window asks for key states; tests put their own behind it.
class KeyStateSource {
public:
    virtual ~KeyStateSource() = default;
    /// The state of `virtualKey`; asking clears that key's "pressed since" bit.
    virtual std::uint16_t GetAsyncKeyState(int virtualKey) = 0;
};

/// Key states kept from press and release notices, for the keys the pair gesture uses.
class KeyStateTracker : public KeyStateSource {
public:
    /// A press (`autoRepeat` false) sets both bits; a repeat of a held key only keeps it down.
    void press(int virtualKey, bool autoRepeat = false);
    void release(int virtualKey);
    /// Everything up, as after the application lost the focus.
    void releaseAll();
    std::uint16_t GetAsyncKeyState(int virtualKey) override;

private:
    struct KeyState {
        bool down = false;
        bool pressedSinceQuery = false;
    };
    KeyState* find(int virtualKey);

    std::array<KeyState, 2> m_keys{};  // right mouse button, Shift
};

/// Feeds a KeyStateTracker from the application's key and mouse events: installed as an event
/// filter on the application, it sees them before any widget does and lets them all pass.
class KeyStateFilter : public QObject, public KeyStateTracker {
    Q_OBJECT
public:
    explicit KeyStateFilter(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zephyra
