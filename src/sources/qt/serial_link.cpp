// The serial link over QSerialPort: opening without waiting, the init text and its delay, the
// leave-KISS frame, and a port that goes away.
#include "sources/qt/serial_link.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <new>

#include "sources/serial_device.h"

namespace zephyra {

SerialLink::SerialLink(ByteLinkListener& listener)
    : ByteLink(listener), m_port(std::make_unique<QSerialPort>()) {
    m_port->setReadBufferSize(kLinkReadBufferBytes);
    QObject::connect(m_port.get(), &QSerialPort::readyRead, m_port.get(),
                     [this] { onReadyRead(); });
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, m_port.get(),
                     [this](QSerialPort::SerialPortError error) { onError(error); });
    m_initDelay.setSingleShot(true);
    QObject::connect(&m_initDelay, &QTimer::timeout, &m_initDelay, [this] {
        // What came until now is the TNC's answer to the init text; KISS follows.
        if (m_port->isOpen()) {
            m_droppedEchoBytes += static_cast<std::uint64_t>(m_port->readAll().size());
        }
        m_expectsFrames = true;
    });
}

SerialLink::~SerialLink() {
    // Nothing the port does while it is torn down reaches the listener.
    QObject::disconnect(m_port.get(), nullptr, nullptr, nullptr);
    m_initDelay.stop();
}

std::string SerialLink::devicePath() const {
    return SerialDevicePath(m_settings.device);
}

void SerialLink::open() {
    if (m_port->isOpen()) {
        m_port->close();
    }
    m_failed = false;
    m_failurePending = false;
    m_expectsFrames = false;
    m_initDelay.stop();
    const std::string path = devicePath();
    // A FIFO, a file or a folder could make the opening wait or mean nothing: only a
    // character device is opened.
    const DeviceEntry entry = InspectDevice(path);
    if (std::string problem = DeviceEntryProblem(path, entry); !problem.empty()) {
        fail(std::move(problem));
        return;
    }

    // Qt opens it non-blocking, takes it exclusively (TIOCEXCL and a lock file) and sets 8N1
    // without flow control.
    m_port->setPortName(QString::fromStdString(path));
    m_port->setBaudRate(static_cast<qint32>(m_settings.baud));
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_opening = true;
    const bool opened = m_port->open(QIODevice::ReadWrite);
    m_opening = false;
    if (!opened) {
        const QSerialPort::SerialPortError error = m_port->error();
        const std::string detail = m_port->errorString().toStdString();
        m_port->clearError();
        const DeviceEntry now = InspectDevice(path);
        if (error == QSerialPort::PermissionError && now.kind == DeviceKind::CharacterDevice) {
            // Qt says the same of a device the user may not open and one another program
            // holds: the mode bits tell which.
            fail(RefusedDeviceText(path, now, CurrentUserIds(), UserName(now.owner),
                                   GroupName(now.group)));
        } else if (now.kind != DeviceKind::CharacterDevice) {
            fail(DeviceEntryProblem(path, now));
        } else {
            fail("serial port " + path + " could not be opened: " + detail);
        }
        return;
    }

    m_listener.linkOpened(*this);
    if (!m_settings.init.empty()) {
        m_port->write(m_settings.init.data(), static_cast<qint64>(m_settings.init.size()));
    }
    if (m_settings.initDelayMs > 0) {
        m_initDelay.start(static_cast<int>(m_settings.initDelayMs));
    } else {
        m_expectsFrames = true;
    }
    m_listener.linkStateChanged(*this);
}

void SerialLink::close() {
    m_initDelay.stop();
    m_failed = false;
    m_failurePending = false;
    m_expectsFrames = false;
    if (!m_port->isOpen()) {
        return;
    }
    if (m_settings.exitFrame) {
        m_port->write(kLeaveKissFrame.data(), static_cast<qint64>(kLeaveKissFrame.size()));
    }
    // What is still queued (an init text just sent, the leave-KISS frame) goes to the driver
    // before the port closes, without waiting for the line.
    m_port->flush();
    m_port->close();
    m_port->clearError();
}

int SerialLink::stateCode() const {
    if (m_port->isOpen()) {
        return kStateConnected;
    }
    return m_failed ? kStateError : kStateClosed;
}

bool SerialLink::isDown() const {
    return !m_port->isOpen();
}

QByteArray SerialLink::readAll() {
    if (!m_port->isOpen() || !m_expectsFrames) {
        return {};
    }
    return m_port->readAll();
}

bool SerialLink::hasUnread() const {
    return m_port->isOpen() && m_expectsFrames && m_port->bytesAvailable() > 0;
}

void SerialLink::onReadyRead() {
    if (!m_expectsFrames) {
        // The TNC's echo of the init text or its prompt: no KISS yet.
        m_droppedEchoBytes += static_cast<std::uint64_t>(m_port->readAll().size());
        return;
    }
    m_listener.linkBytesArrived(*this);
}

void SerialLink::onError(int error) {
    if (m_opening || m_failurePending || error == QSerialPort::NoError ||
        error == QSerialPort::TimeoutError || !m_port->isOpen()) {
        return;
    }
    // Handled once Qt has finished with its notifier: closing the port inside its own
    // read notification would pull it away from under Qt.
    m_failurePending = true;
    QMetaObject::invokeMethod(
        m_port.get(), [this] { failOpenPort(); }, Qt::QueuedConnection);
}

void SerialLink::failOpenPort() {
    if (!m_failurePending || !m_port->isOpen()) {
        return;
    }
    m_failurePending = false;
    const std::string path = devicePath();
    std::string reason;
    try {
        const std::string detail = m_port->errorString().toStdString();
        reason = InspectDevice(path).kind == DeviceKind::CharacterDevice
                     ? "serial port " + path + " failed: " + detail
                     : "serial port " + path + " is gone (unplugged?): " + detail;
    } catch (const std::bad_alloc&) {
        // The state display still shows the error.
    }
    if (hasUnread()) {
        m_listener.linkBytesArrived(*this);
    }
    m_initDelay.stop();
    m_expectsFrames = false;
    m_port->close();
    m_port->clearError();
    fail(std::move(reason));
}

void SerialLink::fail(std::string reason) {
    m_failed = true;
    if (!reason.empty()) {
        m_listener.linkFailed(*this, std::move(reason));
    }
    m_listener.linkStateChanged(*this);
}

std::vector<SerialPortChoice> AvailableSerialPorts() {
    std::vector<SerialPortChoice> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.manufacturer();
        if (!info.description().isEmpty()) {
            description += description.isEmpty() ? "" : " ";
            description += info.description();
        }
        ports.push_back({info.systemLocation().toStdString(), description.toStdString()});
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortChoice& a, const SerialPortChoice& b) { return a.path < b.path; });
    return ports;
}

}  // namespace zephyra
