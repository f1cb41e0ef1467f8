// One MQTT connection at a time over libmosquitto, run on a thread of its own: the name lookup,
// the TCP connect, the TLS handshake and all network traffic happen there, never on the thread
// that publishes. What the connection does comes back as events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zephyra {

struct MqttClientState;

/// The folder of the system's certificate authorities on Debian.
inline constexpr std::string_view kSystemCaPath = "/etc/ssl/certs";

/// Where and how to connect. Copied into the client; the password stays in it and goes nowhere
/// else.
struct MqttConnection {
    std::string host;
    int port = 1883;
    std::string user;      ///< empty: no login
    std::string password;  ///< sent only with a user
    bool tls = false;      ///< TLS, checking the broker's certificate and host name
    /// A folder of trusted certificate authorities (hashed names, as `c_rehash` makes them).
    std::string caPath{kSystemCaPath};
    /// A PEM file of further trusted authorities; empty: only those of caPath.
    std::string caFile;
    std::chrono::seconds keepAlive{60};
    /// A connection whose broker has not accepted it within this time is given up.
    std::chrono::milliseconds connectTimeout{30000};
};

/// Told of the steps of each session, on the client's thread.
class MqttSessionSteps {
public:
    virtual ~MqttSessionSteps() = default;
    /// Right before a session's name lookup, as part of it: it may take as long as a lookup
    /// that hangs.
    virtual void lookingUp() = 0;
};

/// Why a connection ended, or why none came about.
enum class MqttEndKind : std::uint8_t {
    NotReached,    ///< no answer of the broker: lookup, TCP, TLS, or no CONNACK in time
    LoginRefused,  ///< CONNACK: bad user name or password, or not authorised
    Refused,       ///< CONNACK with another refusal (protocol version, identifier, unavailable)
    Lost,          ///< the connection was up and broke off
};

struct MqttEnd {
    MqttEndKind kind = MqttEndKind::NotReached;
    std::string text;  ///< "connection refused", "not authorised", ...; never a secret
};

struct MqttClientEvent {
    enum class Kind : std::uint8_t {
        Connected,     ///< the broker accepted the connection
        Acknowledged,  ///< PUBACKs came in: takeAcknowledged() gives their message ids
        Ended,         ///< the connection is gone, or none came about: `end` says why
    };
    Kind kind = Kind::Connected;
    std::uint64_t session = 0;  ///< the connect() this event belongs to
    MqttEnd end;
};

/// The result of handing a message to the connection.
struct MqttPublishResult {
    std::optional<int> messageId;  ///< set when the message was taken
    bool noConnection = false;     ///< the session is not (or no longer) connected
    std::string error;             ///< why else it was not taken
};

/// A client that connects when told, one session after another. Each session is a fresh
/// libmosquitto instance with a clean session: what a lost connection had in flight is
/// forgotten by the library; the caller sends it again. Events are handed to `events` on the
/// client's thread; the caller passes them on to its own thread. All other calls are made from
/// one thread, the caller's, and none of them waits for the network or a name lookup.
class MqttClient {
public:
    using EventSink = std::function<void(const MqttClientEvent&)>;

    /// `steps`, when given, is told of each session's steps and held as long as the thread.
    MqttClient(MqttConnection connection, EventSink events,
               std::shared_ptr<MqttSessionSteps> steps = nullptr);
    /// Ends the session at once (without waiting for anything in flight); no event is handed to
    /// `events` once it returns. Joins the thread, which ends with its next turn of the network
    /// loop, or leaves it to end by itself when it is inside a name lookup, which may hang.
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    /// Starts a new session, the previous one being ended (its Ended event seen). Gives the
    /// session's number, which its events carry.
    std::uint64_t connect();

    /// Publishes `payload` to `topic` with QoS 1 on session `session`. The message id is the one
    /// the PUBACK will give back through takeAcknowledged().
    MqttPublishResult publish(std::uint64_t session, const std::string& topic,
                              std::string_view payload, bool retain);

    /// The message ids PUBACKed on `session` since the last call, in the order of arrival.
    std::vector<int> takeAcknowledged(std::uint64_t session);

    /// Ends `session` if it still runs; its Ended event follows.
    void disconnect(std::uint64_t session);

    /// Whether libmosquitto takes `topic` to publish to: valid UTF-8, no wildcard, not too long.
    static bool isPublishTopic(const std::string& topic);

private:
    /// Shared with the thread, which holds it as well: a thread left inside a name lookup by a
    /// client that is gone touches nothing else, and frees it when it ends.
    std::shared_ptr<MqttClientState> m_state;
    std::thread m_thread;
};

}  // namespace zephyra
