// The core's only door to the window: the satellite-name label, the record scroll bar's
// maximum, the frame log and the rare message box; and the status line that the commands above
// the core share.
#pragma once

#include <string_view>

namespace zephyra {

/// The rare message box, declared once here for every view that shows one.
class MessagePort {
public:
    virtual ~MessagePort() = default;
    /// An information message box with an OK button under the program's title; it returns
    /// when the user has closed it.
    virtual void showMessage(std::string_view text) = 0;
    /// The same under `title`. Without a window of its own a port shows the text alone.
    virtual void showMessage(std::string_view title, std::string_view text) {
        static_cast<void>(title);
        showMessage(text);
    }
};

/// The status line `Text4`, where commands say what they have done. Declared once here for
/// every view that reports to it.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatusText(std::string_view text) = 0;
};

class WindowPort : public MessagePort {
public:
    virtual void setNameLabel(std::string_view name) = 0;
    /// Sets the record scroll bar's maximum. When it lies below the bar's position the
    /// position moves down to it and the window's position-change handling runs at once,
    /// before this call returns.
    virtual void setScrollMaximum(int maximum) = 0;
    /// Appends one line (CR LF included) to the frame log.
    virtual void appendFrameLogLine(std::string_view line) = 0;
};

}  // namespace zephyra
