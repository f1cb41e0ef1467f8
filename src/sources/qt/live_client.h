// The live KISS-over-TCP client: the check box that switches it, the one-second state display
// with its lamp, and the socket whose arrivals feed the receive path.
#pragma once

#include <QAbstractSocket>
#include <QColor>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sources/link_status.h"
#include "sources/live_receiver.h"

namespace zephyra {

struct LampColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;

    QColor toQColor() const { return QColor(red, green, blue); }
    friend bool operator==(const LampColour&, const LampColour&) = default;
};

inline constexpr LampColour kLampGrey{192, 192, 192};
inline constexpr LampColour kLampYellow{255, 255, 0};
inline constexpr LampColour kLampGreen{0, 255, 0};
inline constexpr LampColour kLampRed{255, 0, 0};

/// One connection state as the window shows it: the label text and the lamp colour.
struct SocketStateRow {
    int code;
    std::string_view text;
    LampColour lamp;
};

inline constexpr int kStateClosed = 0;
inline constexpr int kStateOpen = 1;
inline constexpr int kStateListening = 2;
inline constexpr int kStatePending = 3;
inline constexpr int kStateResolving = 4;
inline constexpr int kStateResolved = 5;
inline constexpr int kStateConnecting = 6;
inline constexpr int kStateConnected = 7;
inline constexpr int kStatePeerClosing = 8;
inline constexpr int kStateError = 9;

inline constexpr std::array<SocketStateRow, 10> kSocketStates{{
    {kStateClosed, "Closed", kLampGrey},
    {kStateOpen, "Open", kLampYellow},
    {kStateListening, "Listening", kLampYellow},
    {kStatePending, "Connection pending", kLampYellow},
    {kStateResolving, "Resolving host", kLampYellow},
    {kStateResolved, "Host resolved", kLampYellow},
    {kStateConnecting, "Connecting", kLampYellow},
    {kStateConnected, "Connected", kLampGreen},
    {kStatePeerClosing, "Peer is closing the connection", kLampYellow},
    {kStateError, "Error", kLampRed},
}};

/// The row of a state code; none for a code outside 0..9.
constexpr const SocketStateRow* FindSocketState(int code) {
    for (const SocketStateRow& row : kSocketStates) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

/// The state code for what Qt reports of the socket. `peerClosed`: the server closed the
/// connection; `failed`: any other socket error ended or prevented it. Both hold until the
/// client is switched again.
int SocketStateCode(QAbstractSocket::SocketState state, bool peerClosed, bool failed);

/// The reason behind a socket error; RemoteHostClosedError is no failure but its own state.
LinkFailure LinkFailureOf(QAbstractSocket::SocketError error);

/// What the client needs of the main window.
class LiveView {
public:
    virtual ~LiveView() = default;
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

class LiveClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimerIntervalMs = 1000;

    /// The client starts closed with its state timer running. Frames are decoded into
    /// `sources.state`; the window receives the decoder's updates, the channel selection, the
    /// status line and the frame log's reset; the daily log is written into `logFolder`.
    LiveClient(const SourceContext& sources, LiveView& view, std::string logFolder,
               QObject* parent = nullptr);
    ~LiveClient() override;

    /// The server from the configuration. A port outside 1..65535 counts as none.
    void setServer(std::string host, std::optional<std::int64_t> port);
    /// A server set while the program runs (the settings dialog). While the client is switched
    /// on and the server differs, it connects to the new one as an automatic reconnect does:
    /// the records, their numbering and the frame log stay. Without a usable server it is
    /// switched off, and the status line says why.
    void changeServer(std::string host, std::optional<std::int64_t> port);
    /// The reconnect wait and the quiet time from the configuration; without them the client
    /// neither reconnects by itself nor says when the link falls quiet.
    void setLinkOptions(LinkOptions options) { m_link.setOptions(options); }
    /// See LiveReceiver::setFollowNewest.
    void setFollowNewest(bool follow) { m_receiver.setFollowNewest(follow); }

    /// Click handling of `Check5`: switches the client on or off by the box's new state.
    void Check5_Click();
    /// Tick of `Timer1`: `Label2` shows the connection state.
    void Timer1_Timer();
    /// The text of the current state code; colours the lamp.
    std::string_view Winsock_State();

    int stateCode() const;
    bool isTimerRunning() const { return m_timer.isActive(); }
    const LiveReceiver& receiver() const { return m_receiver; }
    /// See LiveReceiver::setBeaconObserver.
    void setBeaconObserver(LiveBeaconObserver observer) {
        m_receiver.setBeaconObserver(std::move(observer));
    }
    const LinkStatus& linkStatus() const { return m_link; }
    /// Whether an automatic connection attempt is waiting for its time.
    bool isRetryPending() const { return m_retryTimer.isActive(); }

private:
    void switchOn();
    void switchOff();
    void onReadyRead();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void forgetConnection();
    void onConnected();
    /// After a connection ended: plans the next attempt when the client reconnects by itself.
    void planRetry();
    /// The planned attempt: a new connection that keeps the records and the frame log.
    void reconnect();
    /// Quiet-time notices in the status line and, with `withToolTip`, the tooltip.
    void updateLink(bool withToolTip);
    std::string peerText() const;

    TelemetryState& m_state;
    const Clock& m_clock;
    SourceWindow& m_window;
    LiveView& m_view;
    LiveReceiver m_receiver;
    std::string m_host;
    std::optional<std::uint16_t> m_port;
    bool m_peerClosed = false;
    bool m_failed = false;
    LinkStatus m_link;
    QTcpSocket m_socket;
    QTimer m_timer;
    QTimer m_retryTimer;  // single shot: the wait before an automatic connection attempt
};

}  // namespace zephyra
