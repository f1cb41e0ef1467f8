// The live KISS client: the check box that switches it, the one-second state display with its
// lamp, and the link whose arrivals feed the receive path: a TCP connection to the configured
// server or, when one is configured, the serial port of a TNC.
#pragma once

#include <QColor>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sources/link_status.h"
#include "sources/live_receiver.h"
#include "sources/qt/byte_link.h"
#include "sources/qt/serial_link.h"
#include "sources/qt/tcp_link.h"

namespace zephyra {

/// What the client needs of the window, or of whatever shows the link in its place.
class LiveView {
public:
    virtual ~LiveView() = default;
    /// What the client has to say: why it cannot start, why a connection failed or fell quiet.
    virtual void setStatusText(std::string_view text) = 0;
    /// The caption of the connection label `Label2`.
    virtual void setConnectionCaption(std::string_view text) = 0;
    /// The fill colour of the connection lamp `Shape10`.
    virtual void setLampColour(const QColor& colour) = 0;
    /// Whether the check box `Check5` ("TCP client") is ticked.
    virtual bool isClientTicked() const = 0;
    /// Ticks or clears `Check5` without running its click handling.
    virtual void setClientTicked(bool ticked) = 0;
    /// The tooltip of the lamp and the connection label: how the link is doing.
    virtual void setLinkToolTip(std::string_view /*text*/) {}
};

class LiveClient : public QObject, private ByteLinkListener {
    Q_OBJECT
public:
    static constexpr int kTimerIntervalMs = 1000;

    /// The client starts closed with its state timer running. Its arrivals go to the receiver,
    /// whose sinks the owner adds (receiver()); `view` shows the link. `clock` must outlive
    /// the client.
    LiveClient(const Clock& clock, LiveView& view, QObject* parent = nullptr);
    ~LiveClient() override;

    /// The server from the configuration. A port outside 1..65535 counts as none.
    void setServer(std::string host, std::optional<std::int64_t> port);
    /// The serial port from the configuration; while one is set (its device not empty), the
    /// client opens it instead of connecting to the server.
    void setSerial(std::optional<SerialLinkSettings> serial);
    /// A server set while the program runs (the settings dialog); the serial port stays.
    void changeServer(std::string host, std::optional<std::int64_t> port);
    /// The link set while the program runs (the settings dialog). While the client is switched
    /// on and the link differs (another server, another port or its speed or init text, or a
    /// serial port instead of the server or the other way round), it goes over to the new one
    /// as an automatic reconnect does: the records, their numbering and the frame log stay.
    /// Without a usable server it is switched off, and the status line says why.
    void changeLink(std::string host, std::optional<std::int64_t> port,
                    std::optional<SerialLinkSettings> serial);
    /// The reconnect wait and the quiet time from the configuration; without them the client
    /// neither reconnects by itself nor says when the link falls quiet.
    void setLinkOptions(LinkOptions options) { m_link.setOptions(options); }

    /// Click handling of `Check5`: switches the client on or off by the box's new state.
    void Check5_Click();
    /// Tick of `Timer1`: `Label2` shows the connection state.
    void Timer1_Timer();
    /// The text of the current state code; colours the lamp.
    std::string_view Winsock_State();

    int stateCode() const;
    bool isTimerRunning() const { return m_timer.isActive(); }
    LiveReceiver& receiver() { return m_receiver; }
    const LiveReceiver& receiver() const { return m_receiver; }
    const LinkStatus& linkStatus() const { return m_link; }
    /// Whether an automatic connection attempt is waiting for its time.
    bool isRetryPending() const { return m_retryTimer.isActive(); }
    /// Whether the link is the serial port rather than the TCP server.
    bool usesSerial() const { return m_useSerial; }
    const SerialLink& serialLink() const { return m_serial; }

private:
    // ByteLinkListener; a link that is not in use is not listened to.
    void linkOpened(const ByteLink& link) override;
    void linkBytesArrived(const ByteLink& link) override;
    void linkFailed(const ByteLink& link, std::string reason) override;
    void linkStateChanged(const ByteLink& link) override;

    /// The link in use: the serial port when one is set, else the TCP connection.
    ByteLink& link();
    const ByteLink& link() const;
    /// Why the client cannot start, for the status line after `lead` ("TCP client not
    /// started"); empty when it can.
    std::string missingSetting(std::string_view lead) const;
    void switchOn();
    void switchOff();
    void onReadyRead();
    /// Closes both links and forgets the connection's state.
    void forgetConnection();
    void onConnected();
    /// After a connection ended: plans the next attempt when the client reconnects by itself.
    void planRetry();
    /// The planned attempt: a new connection that keeps the records and the frame log.
    void reconnect();
    /// Quiet-time notices in the status line and, with `withToolTip`, the tooltip.
    void updateLink(bool withToolTip);
    /// How the link texts name the other end: "host:port" or "device @ baud".
    std::string peerText() const;

    const Clock& m_clock;
    LiveView& m_view;
    LiveReceiver m_receiver;
    LinkStatus m_link;
    TcpLink m_tcp;
    SerialLink m_serial;
    bool m_useSerial = false;
    QTimer m_timer;
    QTimer m_retryTimer;  // single shot: the wait before an automatic connection attempt
};

}  // namespace zephyra
