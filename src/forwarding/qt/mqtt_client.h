// One MQTT connection at a time over libmosquitto, run on a thread of its own: the name lookup,
// the TCP connect, the TLS handshake and all network traffic happen there, never on the thread
// that publishes. What the connection does comes back as events.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct mosquitto;

namespace zephyra {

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
    /// For tests: called on the client's thread right before each session's name lookup, as
    /// part of it, so that a test can hold the lookup up. Empty in the program.
    std::function<void()> beforeConnect;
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
/// one thread, the caller's.
class MqttClient {
public:
    using EventSink = std::function<void(const MqttClientEvent&)>;

    MqttClient(MqttConnection connection, EventSink events);
    /// Ends the session at once (without waiting for anything in flight) and joins the thread.
    /// Waits at most for a name lookup in progress, or for one turn of the network loop.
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
    void run();
    MqttEnd runSession(std::uint64_t session);
    void post(const MqttClientEvent& event);

    // libmosquitto's callbacks, on the client's thread.
    static void onConnect(mosquitto* mosq, void* self, int code);
    static void onDisconnect(mosquitto* mosq, void* self, int code);
    static void onPublish(mosquitto* mosq, void* self, int messageId);
    static void onLog(mosquitto* mosq, void* self, int level, const char* text);

    const MqttConnection m_connection;
    const EventSink m_events;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::uint64_t m_wantedSession = 0;  ///< the last session asked for
    std::uint64_t m_runningSession = 0;
    mosquitto* m_mosq = nullptr;  ///< the session's instance while it runs

    // Apart from m_mutex, which is held while publishing, so that a PUBACK never waits for it.
    std::mutex m_ackMutex;
    std::uint64_t m_ackSession = 0;    ///< the session m_acknowledged belongs to
    std::vector<int> m_acknowledged;   ///< PUBACKed ids not yet taken
    bool m_acknowledgePosted = false;  ///< an Acknowledged event is on its way

    // Set by the callbacks during a session, read by the client's thread after it.
    std::atomic<bool> m_connected{false};
    int m_connackCode = -1;
    int m_disconnectErrno = 0;
    std::string m_lastError;  ///< the last error libmosquitto logged (TLS details)

    std::thread m_thread;  // last: starts when everything above is made
};

}  // namespace zephyra
