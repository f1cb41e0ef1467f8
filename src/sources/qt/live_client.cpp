// The live client on the user-interface thread: the link's arrivals go to the receive path, the
// timer shows the connection state.
#include "sources/qt/live_client.h"

#include <new>

#include <charconv>

#include "sources/serial_device.h"

namespace zephyra {

LiveClient::LiveClient(const Clock& clock, LiveView& view, QObject* parent)
    : QObject(parent),
      m_clock(clock),
      m_view(view),
      m_receiver(clock),
      m_tcp(*this),
      m_serial(*this),
      m_timer(this),
      m_retryTimer(this) {
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &LiveClient::reconnect);
    m_timer.setInterval(kTimerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LiveClient::Timer1_Timer);
    m_timer.start();
}

LiveClient::~LiveClient() {
    // The serial port is closed by the program's hand (with the leave-KISS frame when asked
    // for); nothing the links do while they are torn down reaches the half-gone client.
    m_retryTimer.stop();
    m_serial.close();
}

void LiveClient::setServer(std::string host, std::optional<std::int64_t> port) {
    std::optional<std::uint16_t> usable;
    if (port && *port >= 1 && *port <= 65535) {
        usable = static_cast<std::uint16_t>(*port);
    }
    m_tcp.setServer(std::move(host), usable);
}

void LiveClient::setSerial(std::optional<SerialLinkSettings> serial) {
    m_useSerial = serial.has_value() && !serial->device.empty();
    if (m_useSerial) {
        m_serial.setSettings(std::move(*serial));
    }
}

void LiveClient::changeServer(std::string host, std::optional<std::int64_t> port) {
    std::optional<SerialLinkSettings> serial;
    if (m_useSerial) {
        serial = m_serial.settings();
    }
    changeLink(std::move(host), port, std::move(serial));
}

void LiveClient::changeLink(std::string host, std::optional<std::int64_t> port,
                            std::optional<SerialLinkSettings> serial) {
    const std::string oldHost = m_tcp.host();
    const std::optional<std::uint16_t> oldPort = m_tcp.port();
    const bool oldUseSerial = m_useSerial;
    const SerialLinkSettings oldSerial = m_serial.settings();
    setServer(std::move(host), port);
    setSerial(std::move(serial));

    bool same = m_useSerial == oldUseSerial;
    if (same && m_useSerial) {
        // The leave-KISS switch alone is taken at the next closing; the port stays open.
        const SerialLinkSettings& now = m_serial.settings();
        same = now.device == oldSerial.device && now.baud == oldSerial.baud &&
               now.init == oldSerial.init && now.initDelayMs == oldSerial.initDelayMs;
    } else if (same) {
        same = m_tcp.host() == oldHost && m_tcp.port() == oldPort;
    }
    if (same) {
        return;
    }
    m_link.peerChanged(peerText());
    if (!m_view.isClientTicked()) {
        return;
    }
    if (const std::string missing = missingSetting("TCP client stopped"); !missing.empty()) {
        m_view.setClientTicked(false);
        switchOff();
        m_view.setStatusText(missing);
        return;
    }
    // The old link ends by our hand: no automatic attempt follows from it.
    m_retryTimer.stop();
    reconnect();
}

ByteLink& LiveClient::link() {
    return m_useSerial ? static_cast<ByteLink&>(m_serial) : m_tcp;
}

const ByteLink& LiveClient::link() const {
    return m_useSerial ? static_cast<const ByteLink&>(m_serial) : m_tcp;
}

std::string LiveClient::missingSetting(std::string_view lead) const {
    if (m_useSerial) {
        return {};
    }
    if (m_tcp.host().empty()) {
        return std::string(lead) + ": no TCP_SERVER in conf.ini";
    }
    if (!m_tcp.port()) {
        return std::string(lead) + ": no valid TCP_PORT in conf.ini";
    }
    return {};
}

void LiveClient::Check5_Click() {
    if (m_view.isClientTicked()) {
        switchOn();
    } else {
        switchOff();
    }
}

void LiveClient::switchOn() {
    if (const std::string missing = missingSetting("TCP client not started"); !missing.empty()) {
        m_view.setStatusText(missing);
        m_view.setClientTicked(false);
        return;
    }
    forgetConnection();
    if (!m_timer.isActive()) {
        m_timer.start();
    }
    m_receiver.switchedOn();
    m_link.switchedOn(peerText(), UtcMilliseconds(m_clock), m_receiver.counts());
    // A serial port tells how its opening went before open() returns, so the figures above
    // are in place first.
    link().open();
    updateLink(true);
}

void LiveClient::switchOff() {
    forgetConnection();
    m_view.setConnectionCaption(Winsock_State());
    m_timer.stop();
    m_link.switchedOff();
    updateLink(true);
}

void LiveClient::forgetConnection() {
    m_tcp.close();
    m_serial.close();
    m_retryTimer.stop();
    m_link.retryDone();
    m_link.disconnected();
    m_receiver.reset();
}

void LiveClient::onConnected() {
    m_link.connected(UtcMilliseconds(m_clock), m_receiver.counts());
}

void LiveClient::linkOpened(const ByteLink& from) {
    if (&from == &link()) {
        onConnected();
    }
}

void LiveClient::linkBytesArrived(const ByteLink& from) {
    if (&from == &link()) {
        onReadyRead();
    }
}

void LiveClient::linkFailed(const ByteLink& from, std::string reason) {
    if (&from != &link()) {
        return;
    }
    m_view.setStatusText(reason);
    m_link.failed(std::move(reason));
}

void LiveClient::linkStateChanged(const ByteLink& from) {
    if (&from == &link()) {
        planRetry();
    }
}

void LiveClient::planRetry() {
    ByteLink& current = link();
    if (!current.isDown()) {
        return;
    }
    m_link.disconnected();
    if (m_retryTimer.isActive()) {
        return;
    }
    const std::optional<std::int64_t> delay =
        ReconnectDelayMs(m_link.options(), current.endedByItself(), m_view.isClientTicked());
    if (!delay) {
        return;
    }
    // Whatever the old connection left unread still belongs to it.
    if (current.hasUnread()) {
        onReadyRead();
    }
    m_link.retryPlanned(UtcMilliseconds(m_clock) + *delay);
    m_retryTimer.start(static_cast<int>(*delay));
}

void LiveClient::reconnect() {
    m_link.retryDone();
    if (!m_view.isClientTicked() || !missingSetting("").empty()) {
        return;
    }
    // The unfinished frame of the old connection is never glued to the new one's bytes; the
    // records, RecordCount, the frame log and the daily log carry on.
    m_tcp.close();
    m_serial.close();
    m_link.disconnected();
    m_receiver.reset();
    link().open();
}

void LiveClient::Timer1_Timer() {
    m_view.setConnectionCaption(Winsock_State());
    updateLink(true);
}

void LiveClient::updateLink(bool withToolTip) {
    const std::int64_t now = UtcMilliseconds(m_clock);
    const std::string notice = m_link.observe(now, m_receiver.counts());
    if (!notice.empty()) {
        m_view.setStatusText(notice);
    }
    if (withToolTip) {
        m_view.setLinkToolTip(m_link.toolTip(now, m_receiver.counts()));
    }
}

std::string LiveClient::peerText() const {
    if (m_useSerial) {
        return SerialPeerText(m_serial.settings().device, m_serial.settings().baud);
    }
    std::string text = m_tcp.host() + ":";
    if (const std::optional<std::uint16_t> port = m_tcp.port()) {
        char digits[8];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, *port).ptr);
    }
    return text;
}

int LiveClient::stateCode() const {
    return link().stateCode();
}

std::string_view LiveClient::Winsock_State() {
    const SocketStateRow* row = FindSocketState(stateCode());
    if (row == nullptr) {
        return {};
    }
    m_view.setLampColour(row->lamp.toQColor());
    return row->text;
}

void LiveClient::onReadyRead() {
    try {
        const QByteArray data = link().readAll();
        m_receiver.receive(
            std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    } catch (const std::bad_alloc&) {
        // The arrival is lost; the link and the program go on.
        m_view.setStatusText("memory ran out while receiving from " +
                             (m_useSerial ? m_serial.settings().device : m_tcp.host()) +
                             "; the frames of that arrival are lost");
    }
    updateLink(false);
}

}  // namespace zephyra
