// The MQTT client's thread: a fresh libmosquitto instance per session, connected without
// blocking the caller, its network loop turned until the connection ends or the client stops.
#include "forwarding/qt/mqtt_client.h"

#include <mosquitto.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

namespace zephyra {

namespace {

/// How long one turn of the network loop waits for traffic. Publishing and stopping wake it
/// earlier; this only bounds the checks of the connect deadline.
constexpr int kLoopMilliseconds = 250;

struct ErrnoText {
    int error;
    std::string_view text;
};

constexpr std::array<ErrnoText, 8> kErrnoTexts{{
    {ECONNREFUSED, "connection refused"},
    {ETIMEDOUT, "no answer (timed out)"},
    {EHOSTUNREACH, "host unreachable"},
    {ENETUNREACH, "network unreachable"},
    {ECONNRESET, "connection reset by the broker"},
    {EPIPE, "connection closed by the broker"},
    {EADDRNOTAVAIL, "address not available"},
    {ENETDOWN, "network down"},
}};

/// The refusals of a CONNACK in MQTT 3.1.1, by their code.
constexpr std::array<std::string_view, 6> kConnackTexts{
    "accepted",           "unacceptable protocol version", "client identifier rejected",
    "server unavailable", "bad user name or password",     "not authorised",
};

std::string errnoText(int error) {
    for (const ErrnoText& known : kErrnoTexts) {
        if (known.error == error) {
            return std::string(known.text);
        }
    }
    std::array<char, 256> buffer{};
    // The GNU strerror_r gives its text, in the buffer or a static one.
    return strerror_r(error, buffer.data(), buffer.size());
}

/// What a libmosquitto result code means for the status line.
std::string resultText(int code, int error, const std::string& lastError) {
    switch (code) {
        case MOSQ_ERR_ERRNO:
            return errnoText(error);
        case MOSQ_ERR_EAI:
        case MOSQ_ERR_LOOKUP:
            return "host not found";
        case MOSQ_ERR_CONN_LOST:
            return "connection closed by the broker";
        case MOSQ_ERR_KEEPALIVE:
            return "no answer (keep-alive timed out)";
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE:
            return lastError.empty() ? "TLS handshake failed"
                                     : "TLS handshake failed: " + lastError;
        case MOSQ_ERR_PROTOCOL:
        case MOSQ_ERR_MALFORMED_PACKET:
            return "protocol error";
        default:
            return mosquitto_strerror(code);
    }
}

/// libmosquitto is set up once per process and never torn down: other clients may still run
/// when this one ends, and the thread of a client that is gone may still be inside it.
void initialiseLibrary() {
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

}  // namespace

/// Everything the client's thread touches, held by the client and by the thread. A client
/// destroyed while its thread is inside a name lookup leaves the thread with it alone: the
/// thread ends as soon as the lookup returns and frees it.
struct MqttClientState {
    MqttClientState(MqttConnection settings, MqttClient::EventSink sink,
                    std::shared_ptr<MqttSessionSteps> observer)
        : connection(std::move(settings)), steps(std::move(observer)), events(std::move(sink)) {}

    /// Hands `event` to the sink, unless the client is gone.
    void post(const MqttClientEvent& event) {
        const std::lock_guard lock(eventsMutex);
        if (events) {
            events(event);
        }
    }

    const MqttConnection connection;
    const std::shared_ptr<MqttSessionSteps> steps;  ///< may be empty

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool lookingUp = false;           ///< the thread is in the name lookup and may stay there long
    std::uint64_t wantedSession = 0;  ///< the last session asked for
    std::uint64_t runningSession = 0;
    mosquitto* mosq = nullptr;  ///< the session's instance while it runs

    // Apart from mutex, which is held while publishing, so that a PUBACK never waits for it.
    std::mutex ackMutex;
    std::uint64_t ackSession = 0;    ///< the session `acknowledged` belongs to
    std::vector<int> acknowledged;   ///< PUBACKed ids not yet taken
    bool acknowledgePosted = false;  ///< an Acknowledged event is on its way

    // Held while an event is handed over: once the client's destructor has taken the sink away
    // under it, no event reaches the object that gave the sink.
    std::mutex eventsMutex;
    MqttClient::EventSink events;

    // Set by the callbacks during a session, read by the client's thread after it.
    std::atomic<bool> connected{false};
    int connackCode = -1;
    int disconnectErrno = 0;
    std::string lastError;  ///< the last error libmosquitto logged (TLS details)
};

namespace {

// libmosquitto's callbacks, on the client's thread; `data` is the client's state.

void onConnect(mosquitto*, void* data, int code) {
    auto& state = *static_cast<MqttClientState*>(data);
    state.connackCode = code;
    if (code == 0) {
        state.connected = true;
        state.post({MqttClientEvent::Kind::Connected, state.runningSession, {}});
    }
}

void onDisconnect(mosquitto*, void* data, int code) {
    // errno still tells why a system call failed: nothing ran since.
    const int error = errno;
    auto& state = *static_cast<MqttClientState*>(data);
    if (code == MOSQ_ERR_ERRNO) {
        state.disconnectErrno = error;
    }
}

void onPublish(mosquitto*, void* data, int messageId) {
    auto& state = *static_cast<MqttClientState*>(data);
    bool post = false;
    {
        const std::lock_guard lock(state.ackMutex);
        state.acknowledged.push_back(messageId);
        post = !std::exchange(state.acknowledgePosted, true);
    }
    // One event for every PUBACK that comes in before the caller takes them.
    if (post) {
        state.post({MqttClientEvent::Kind::Acknowledged, state.runningSession, {}});
    }
}

void onLog(mosquitto*, void* data, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text != nullptr) {
        auto& state = *static_cast<MqttClientState*>(data);
        std::string_view line(text);
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        const std::size_t colon = line.rfind(':');
        if (line.starts_with("OpenSSL Error") && colon != std::string_view::npos) {
            line = line.substr(colon + 1);
        }
        state.lastError = std::string(line);
    }
}

/// One session: a fresh instance, connected and looped until the connection ends or the client
/// stops. Gives why it ended (nobody hears it when the client stopped).
MqttEnd runSession(MqttClientState& state, std::uint64_t session) {
    {
        const std::lock_guard lock(state.ackMutex);
        state.ackSession = session;
        state.acknowledged.clear();
        state.acknowledgePosted = false;
    }
    state.connected = false;
    state.connackCode = -1;
    state.disconnectErrno = 0;
    state.lastError.clear();
    const MqttConnection& connection = state.connection;

    mosquitto* const mosq = mosquitto_new(nullptr, true, &state);
    if (mosq == nullptr) {
        return {MqttEndKind::NotReached, "out of memory"};
    }
    // Another thread publishes: the library must take care of its locks and wake this loop.
    mosquitto_threaded_set(mosq, true);
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The sender keeps its own window of messages in flight; the library holds none back.
    mosquitto_max_inflight_messages_set(mosq, 0);
    mosquitto_connect_callback_set(mosq, &onConnect);
    mosquitto_disconnect_callback_set(mosq, &onDisconnect);
    mosquitto_publish_callback_set(mosq, &onPublish);
    mosquitto_log_callback_set(mosq, &onLog);
    if (!connection.user.empty()) {
        mosquitto_username_pw_set(
            mosq, connection.user.c_str(),
            connection.password.empty() ? nullptr : connection.password.c_str());
    }
    if (connection.tls) {
        // Checks the broker's certificate against the authorities and its host name.
        const int code =
            mosquitto_tls_set(mosq, connection.caFile.empty() ? nullptr : connection.caFile.c_str(),
                              connection.caPath.empty() ? nullptr : connection.caPath.c_str(),
                              nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(mosq);
            return {MqttEndKind::NotReached,
                    std::string("TLS cannot be set up: ") + mosquitto_strerror(code)};
        }
    }

    // The name lookup blocks this thread, for as long as a name server keeps silent: the
    // client's destructor does not wait for it but leaves this thread to end after it. The TCP
    // connect and the TLS handshake go on in the loop below.
    {
        const std::lock_guard lock(state.mutex);
        if (state.stopping) {
            mosquitto_destroy(mosq);
            return {};
        }
        state.lookingUp = true;
    }
    if (state.steps) {
        state.steps->lookingUp();
    }
    errno = 0;
    int code = mosquitto_connect_async(mosq, connection.host.c_str(), connection.port,
                                       static_cast<int>(connection.keepAlive.count()));
    const int connectErrno = errno;
    bool stopped = false;
    {
        const std::lock_guard lock(state.mutex);
        state.lookingUp = false;
        stopped = state.stopping;
        if (!stopped && code == MOSQ_ERR_SUCCESS) {
            state.mosq = mosq;
        }
    }
    if (stopped) {
        mosquitto_destroy(mosq);
        return {};
    }
    if (code != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq);
        return {MqttEndKind::NotReached, resultText(code, connectErrno, state.lastError)};
    }

    const auto deadline = std::chrono::steady_clock::now() + connection.connectTimeout;
    bool timedOut = false;
    for (;;) {
        code = mosquitto_loop(mosq, kLoopMilliseconds, 1);
        if (code != MOSQ_ERR_SUCCESS) {
            break;
        }
        {
            const std::lock_guard lock(state.mutex);
            if (state.stopping) {
                break;
            }
        }
        if (!state.connected && state.connackCode < 0 &&
            std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
    }
    {
        const std::lock_guard lock(state.mutex);
        state.mosq = nullptr;
    }
    mosquitto_destroy(mosq);

    if (state.connackCode > 0) {
        const auto index = static_cast<std::size_t>(state.connackCode);
        const std::string text = index < kConnackTexts.size()
                                     ? std::string(kConnackTexts[index])
                                     : "refusal " + std::to_string(state.connackCode);
        return {state.connackCode == 4 || state.connackCode == 5 ? MqttEndKind::LoginRefused
                                                                 : MqttEndKind::Refused,
                text};
    }
    if (timedOut) {
        return {MqttEndKind::NotReached, "no answer (timed out)"};
    }
    return {state.connected ? MqttEndKind::Lost : MqttEndKind::NotReached,
            resultText(code, state.disconnectErrno, state.lastError)};
}

/// The client's thread: one session after another, as they are asked for, until the client
/// stops. Holds `shared` until it ends.
void run(std::shared_ptr<MqttClientState> shared) {
    MqttClientState& state = *shared;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.wake.wait(lock, [&state] {
            return state.stopping || state.wantedSession != state.runningSession;
        });
        if (state.stopping) {
            return;
        }
        const std::uint64_t session = state.wantedSession;
        state.runningSession = session;
        lock.unlock();
        const MqttEnd end = runSession(state, session);
        lock.lock();
        if (!state.stopping) {
            state.post({MqttClientEvent::Kind::Ended, session, end});
        }
    }
}

}  // namespace

MqttClient::MqttClient(MqttConnection connection, EventSink events,
                       std::shared_ptr<MqttSessionSteps> steps)
    : m_state(std::make_shared<MqttClientState>(std::move(connection), std::move(events),
                                                std::move(steps))) {
    initialiseLibrary();
    m_thread = std::thread(run, m_state);
}

MqttClient::~MqttClient() {
    bool lookingUp = false;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        lookingUp = m_state->lookingUp;
        if (m_state->mosq != nullptr) {
            // Queues a DISCONNECT, which wakes the network loop.
            mosquitto_disconnect(m_state->mosq);
        }
    }
    {
        // Waits for an event being handed over, if any; none follows.
        const std::lock_guard lock(m_state->eventsMutex);
        m_state->events = nullptr;
    }
    m_state->wake.notify_all();
    if (lookingUp) {
        // The lookup may take long: the thread sees that the client stopped when it returns,
        // ends and frees the state.
        m_thread.detach();
    } else {
        m_thread.join();
    }
}

std::uint64_t MqttClient::connect() {
    std::uint64_t session = 0;
    {
        const std::lock_guard lock(m_state->mutex);
        session = ++m_state->wantedSession;
    }
    m_state->wake.notify_all();
    return session;
}

MqttPublishResult MqttClient::publish(std::uint64_t session, const std::string& topic,
                                      std::string_view payload, bool retain) {
    MqttPublishResult result;
    const std::lock_guard lock(m_state->mutex);
    if (m_state->mosq == nullptr || session != m_state->runningSession || !m_state->connected) {
        result.noConnection = true;
        return result;
    }
    int messageId = 0;
    const int code = mosquitto_publish(m_state->mosq, &messageId, topic.c_str(),
                                       static_cast<int>(payload.size()), payload.data(), 1, retain);
    if (code == MOSQ_ERR_SUCCESS) {
        result.messageId = messageId;
    } else if (code == MOSQ_ERR_NO_CONN || code == MOSQ_ERR_CONN_LOST) {
        result.noConnection = true;
    } else {
        result.error = mosquitto_strerror(code);
    }
    return result;
}

std::vector<int> MqttClient::takeAcknowledged(std::uint64_t session) {
    const std::lock_guard lock(m_state->ackMutex);
    m_state->acknowledgePosted = false;
    if (session != m_state->ackSession) {
        return {};
    }
    return std::exchange(m_state->acknowledged, {});
}

void MqttClient::disconnect(std::uint64_t session) {
    const std::lock_guard lock(m_state->mutex);
    if (m_state->mosq != nullptr && session == m_state->runningSession) {
        mosquitto_disconnect(m_state->mosq);
    }
}

bool MqttClient::isPublishTopic(const std::string& topic) {
    return mosquitto_validate_utf8(topic.data(), static_cast<int>(topic.size())) ==
               MOSQ_ERR_SUCCESS &&
           mosquitto_pub_topic_check2(topic.data(), topic.size()) == MOSQ_ERR_SUCCESS;
}

}  // namespace zephyra
