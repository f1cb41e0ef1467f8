// The live link to a KISS TNC on a serial port (USB, or Bluetooth bound with rfcomm): a
// QSerialPort behind the byte link, with the init text that puts a TNC into KISS mode and the
// leave-KISS frame when it closes.
#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/qt/byte_link.h"

class QSerialPort;

namespace zephyra {

/// The serial port and what is said to the TNC on it.
struct SerialLinkSettings {
    /// The device as the settings name it; a bare name stands in /dev (SerialDevicePath).
    std::string device;
    std::uint32_t baud = 9600;
    /// Sent once each time the port has opened; empty for nothing.
    std::string init;
    /// Milliseconds after the opening during which what arrives is the TNC's echo of the init
    /// text or its prompt, and is dropped.
    std::uint32_t initDelayMs = 0;
    /// Whether the leave-KISS frame C0 FF C0 is sent when the port is closed by the client.
    bool exitFrame = false;

    friend bool operator==(const SerialLinkSettings&, const SerialLinkSettings&) = default;
};

/// The leave-KISS frame: FEND, command 0xFF, FEND.
inline constexpr std::string_view kLeaveKissFrame{"\xC0\xFF\xC0", 3};

class SerialLink final : public ByteLink {
public:
    explicit SerialLink(ByteLinkListener& listener);
    ~SerialLink() override;

    void setSettings(SerialLinkSettings settings) { m_settings = std::move(settings); }
    const SerialLinkSettings& settings() const { return m_settings; }

    /// Opens the port without waiting: a path that is no character device is refused before the
    /// opening, which is non-blocking and exclusive. The outcome is told before this returns.
    void open() override;
    /// Sends the leave-KISS frame when asked to and the port is open, and closes it.
    void close() override;
    /// "Connected" while open, "Error" after an error ended or prevented it, else "Closed".
    int stateCode() const override;
    bool isDown() const override;
    bool endedByItself() const override { return m_failed; }
    QByteArray readAll() override;
    bool hasUnread() const override;

    /// Whether the init delay has passed since the opening, so that what arrives is KISS.
    bool expectsFrames() const { return m_expectsFrames; }
    /// Bytes dropped as the TNC's answer during the init delay, since the link was made.
    std::uint64_t droppedEchoBytes() const { return m_droppedEchoBytes; }

private:
    void onReadyRead();
    void onError(int error);
    /// The open port has failed (it was unplugged, or reading failed): what it still holds is
    /// passed on, then it is closed and the failure told.
    void failOpenPort();
    /// Tells the listener that the link failed for `reason`.
    void fail(std::string reason);
    std::string devicePath() const;

    SerialLinkSettings m_settings;
    std::unique_ptr<QSerialPort> m_port;
    QTimer m_initDelay;  // single shot: the end of the init delay
    bool m_failed = false;
    bool m_opening = false;         // open() is under way: its own errors are handled there
    bool m_failurePending = false;  // an error of the open port waits to be handled
    bool m_expectsFrames = false;
    std::uint64_t m_droppedEchoBytes = 0;
};

/// A serial port that the system offers, for the settings dialog.
struct SerialPortChoice {
    std::string path;         ///< its device, "/dev/ttyACM0"
    std::string description;  ///< what the system says of it (maker, product), may be empty
};

/// The serial ports Qt finds, by path.
std::vector<SerialPortChoice> AvailableSerialPorts();

}  // namespace zephyra
