// A byte stream that the live client reads KISS frames from: a TCP connection to a KISS server
// or the serial port of a TNC. The client drives it and hears back through a listener; both
// show their state with the one table of connection states and lamp colours.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QColor>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sources/link_status.h"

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

/// The most bytes a link takes from the system at once before the receive path has handled
/// them: a flood of frames is handled a piece at a time, with the event loop (the senders'
/// answers, the window) served between pieces, while the sender is held back by the system's
/// flow control (TCP's window, the serial port's buffers); memory stays bounded too.
inline constexpr qint64 kLinkReadBufferBytes = 64 * 1024;

class ByteLink;

/// What a link tells the live client, naming itself as `link`.
class ByteLinkListener {
public:
    virtual ~ByteLinkListener() = default;
    /// The link is up: connected, or the port is open.
    virtual void linkOpened(const ByteLink& link) = 0;
    /// Bytes wait in readAll().
    virtual void linkBytesArrived(const ByteLink& link) = 0;
    /// An error ended or prevented the link, for `reason`, a text for the status line.
    virtual void linkFailed(const ByteLink& link, std::string reason) = 0;
    /// The link's state may have changed; it may be down now.
    virtual void linkStateChanged(const ByteLink& link) = 0;
};

/// A stream of bytes that comes up, delivers and goes down. close() ends it by the client's
/// hand and tells the listener nothing; everything else is told as it happens, sometimes
/// before open() returns.
class ByteLink {
public:
    explicit ByteLink(ByteLinkListener& listener) : m_listener(listener) {}
    virtual ~ByteLink() = default;
    ByteLink(const ByteLink&) = delete;
    ByteLink& operator=(const ByteLink&) = delete;

    /// Starts connecting or opening.
    virtual void open() = 0;
    /// Ends the link at once; what it holds unread is dropped, and it no longer counts as ended
    /// by itself.
    virtual void close() = 0;
    /// The state as a code of kSocketStates.
    virtual int stateCode() const = 0;
    /// Neither up nor on its way up.
    virtual bool isDown() const = 0;
    /// Whether it went down by itself since it was opened: the other end closed it or an error
    /// ended or prevented it.
    virtual bool endedByItself() const = 0;
    /// Takes what has arrived.
    virtual QByteArray readAll() = 0;
    /// Whether bytes wait in readAll().
    virtual bool hasUnread() const = 0;

protected:
    ByteLinkListener& m_listener;
};

}  // namespace zephyra
