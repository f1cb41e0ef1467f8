// The MQTT client's thread: a fresh libmosquitto instance per session, connected without
// blocking the caller, its network loop turned until the connection ends or the client stops.
#include "forwarding/qt/mqtt_client.h"

#include <mosquitto.h>

#include <array>
#include <cerrno>
#include <cstring>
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
/// when this one ends.
void initialiseLibrary() {
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

}  // namespace

MqttClient::MqttClient(MqttConnection connection, EventSink events)
    : m_connection(std::move(connection)), m_events(std::move(events)) {
    initialiseLibrary();
    m_thread = std::thread([this] { run(); });
}

MqttClient::~MqttClient() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        if (m_mosq != nullptr) {
            // Queues a DISCONNECT, which wakes the network loop.
            mosquitto_disconnect(m_mosq);
        }
    }
    m_wake.notify_all();
    m_thread.join();
}

std::uint64_t MqttClient::connect() {
    std::uint64_t session = 0;
    {
        const std::lock_guard lock(m_mutex);
        session = ++m_wantedSession;
    }
    m_wake.notify_all();
    return session;
}

MqttPublishResult MqttClient::publish(std::uint64_t session, const std::string& topic,
                                      std::string_view payload, bool retain) {
    MqttPublishResult result;
    const std::lock_guard lock(m_mutex);
    if (m_mosq == nullptr || session != m_runningSession || !m_connected) {
        result.noConnection = true;
        return result;
    }
    int messageId = 0;
    const int code = mosquitto_publish(m_mosq, &messageId, topic.c_str(),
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
    const std::lock_guard lock(m_ackMutex);
    m_acknowledgePosted = false;
    if (session != m_ackSession) {
        return {};
    }
    return std::exchange(m_acknowledged, {});
}

void MqttClient::disconnect(std::uint64_t session) {
    const std::lock_guard lock(m_mutex);
    if (m_mosq != nullptr && session == m_runningSession) {
        mosquitto_disconnect(m_mosq);
    }
}

bool MqttClient::isPublishTopic(const std::string& topic) {
    return mosquitto_validate_utf8(topic.data(), static_cast<int>(topic.size())) ==
               MOSQ_ERR_SUCCESS &&
           mosquitto_pub_topic_check2(topic.data(), topic.size()) == MOSQ_ERR_SUCCESS;
}

void MqttClient::post(const MqttClientEvent& event) {
    if (m_events) {
        m_events(event);
    }
}

void MqttClient::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_wantedSession != m_runningSession; });
        if (m_stopping) {
            return;
        }
        const std::uint64_t session = m_wantedSession;
        m_runningSession = session;
        lock.unlock();
        const MqttEnd end = runSession(session);
        lock.lock();
        if (!m_stopping) {
            post({MqttClientEvent::Kind::Ended, session, end});
        }
    }
}

MqttEnd MqttClient::runSession(std::uint64_t session) {
    {
        const std::lock_guard lock(m_ackMutex);
        m_ackSession = session;
        m_acknowledged.clear();
        m_acknowledgePosted = false;
    }
    m_connected = false;
    m_connackCode = -1;
    m_disconnectErrno = 0;
    m_lastError.clear();

    mosquitto* const mosq = mosquitto_new(nullptr, true, this);
    if (mosq == nullptr) {
        return {MqttEndKind::NotReached, "out of memory"};
    }
    // Another thread publishes: the library must take care of its locks and wake this loop.
    mosquitto_threaded_set(mosq, true);
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The sender keeps its own window of messages in flight; the library holds none back.
    mosquitto_max_inflight_messages_set(mosq, 0);
    mosquitto_connect_callback_set(mosq, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(mosq, &MqttClient::onPublish);
    mosquitto_log_callback_set(mosq, &MqttClient::onLog);
    if (!m_connection.user.empty()) {
        mosquitto_username_pw_set(
            mosq, m_connection.user.c_str(),
            m_connection.password.empty() ? nullptr : m_connection.password.c_str());
    }
    if (m_connection.tls) {
        // Checks the broker's certificate against the authorities and its host name.
        const int code = mosquitto_tls_set(
            mosq, m_connection.caFile.empty() ? nullptr : m_connection.caFile.c_str(),
            m_connection.caPath.empty() ? nullptr : m_connection.caPath.c_str(), nullptr, nullptr,
            nullptr);
        if (code != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(mosq);
            return {MqttEndKind::NotReached,
                    std::string("TLS cannot be set up: ") + mosquitto_strerror(code)};
        }
    }

    // The name lookup blocks this thread; the TCP connect and the TLS handshake go on in the
    // loop below.
    if (m_connection.beforeConnect) {
        m_connection.beforeConnect();
    }
    errno = 0;
    int code = mosquitto_connect_async(mosq, m_connection.host.c_str(), m_connection.port,
                                       static_cast<int>(m_connection.keepAlive.count()));
    const int connectErrno = errno;
    if (code != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq);
        return {MqttEndKind::NotReached, resultText(code, connectErrno, m_lastError)};
    }
    {
        const std::lock_guard lock(m_mutex);
        m_mosq = mosq;
    }

    const auto deadline = std::chrono::steady_clock::now() + m_connection.connectTimeout;
    bool timedOut = false;
    for (;;) {
        code = mosquitto_loop(mosq, kLoopMilliseconds, 1);
        if (code != MOSQ_ERR_SUCCESS) {
            break;
        }
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                break;
            }
        }
        if (!m_connected && m_connackCode < 0 && std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        m_mosq = nullptr;
    }
    mosquitto_destroy(mosq);

    if (m_connackCode > 0) {
        const auto index = static_cast<std::size_t>(m_connackCode);
        const std::string text = index < kConnackTexts.size()
                                     ? std::string(kConnackTexts[index])
                                     : "refusal " + std::to_string(m_connackCode);
        return {m_connackCode == 4 || m_connackCode == 5 ? MqttEndKind::LoginRefused
                                                         : MqttEndKind::Refused,
                text};
    }
    if (timedOut) {
        return {MqttEndKind::NotReached, "no answer (timed out)"};
    }
    return {m_connected ? MqttEndKind::Lost : MqttEndKind::NotReached,
            resultText(code, m_disconnectErrno, m_lastError)};
}

void MqttClient::onConnect(mosquitto*, void* self, int code) {
    auto& client = *static_cast<MqttClient*>(self);
    client.m_connackCode = code;
    if (code == 0) {
        client.m_connected = true;
        client.post({MqttClientEvent::Kind::Connected, client.m_runningSession, {}});
    }
}

void MqttClient::onDisconnect(mosquitto*, void* self, int code) {
    // errno still tells why a system call failed: nothing ran since.
    const int error = errno;
    auto& client = *static_cast<MqttClient*>(self);
    if (code == MOSQ_ERR_ERRNO) {
        client.m_disconnectErrno = error;
    }
}

void MqttClient::onPublish(mosquitto*, void* self, int messageId) {
    auto& client = *static_cast<MqttClient*>(self);
    bool post = false;
    {
        const std::lock_guard lock(client.m_ackMutex);
        client.m_acknowledged.push_back(messageId);
        post = !std::exchange(client.m_acknowledgePosted, true);
    }
    // One event for every PUBACK that comes in before the caller takes them.
    if (post) {
        client.post({MqttClientEvent::Kind::Acknowledged, client.m_runningSession, {}});
    }
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text != nullptr) {
        auto& client = *static_cast<MqttClient*>(self);
        std::string_view line(text);
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        const std::size_t colon = line.rfind(':');
        if (line.starts_with("OpenSSL Error") && colon != std::string_view::npos) {
            line = line.substr(colon + 1);
        }
        client.m_lastError = std::string(line);
    }
}

}  // namespace zephyra
