// The station's parts and how a live frame runs through them.
#include "station/qt/station.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zephyra {

namespace {

/// The serial port of `settings` for the live client; none when the link is the TCP server.
std::optional<SerialLinkSettings> serialLinkOf(const StartupSettings& settings) {
    if (!settings.usesSerial()) {
        return std::nullopt;
    }
    return SerialLinkSettings{*settings.kissSerial, settings.kissBaud, settings.kissInit,
                              settings.kissInitDelayMs, settings.kissExit};
}

std::optional<std::int64_t> portOf(const StartupSettings& settings) {
    if (settings.tcpPort) {
        return *settings.tcpPort;
    }
    return std::nullopt;
}

}  // namespace

Station::Station(const Clock& clock, StationView& view, std::string logFolder)
    : m_view(view),
      m_dailyLog(std::move(logFolder)),
      m_decoder(m_dailyLog),
      m_forwarding(
          clock, [this](std::string_view text) { m_view.setStatusText(text); },
          [this] { showToolTip(); }),
      m_live(clock, *this) {
    attachSinks();
}

void Station::setLink(const StartupSettings& settings) {
    m_live.setServer(settings.tcpHost.value_or(""), portOf(settings));
    m_live.setSerial(serialLinkOf(settings));
    m_live.setLinkOptions({settings.tcpReconnectSeconds, settings.tcpQuietSeconds});
}

void Station::changeLink(const StartupSettings& settings) {
    m_live.setLinkOptions({settings.tcpReconnectSeconds, settings.tcpQuietSeconds});
    m_live.changeLink(settings.tcpHost.value_or(""), portOf(settings), serialLinkOf(settings));
}

std::string Station::applyForwarding(const ForwardingSettings& settings) {
    return m_forwarding.apply(settings, logFolder());
}

void Station::addFrameSink(LiveFrameSink& sink) {
    m_frameSinks.push_back(&sink);
    attachSinks();
}

void Station::removeFrameSink(const LiveFrameSink& sink) {
    std::erase(m_frameSinks, &sink);
    m_live.receiver().removeSink(sink);
}

void Station::addBeaconSink(LiveBeaconSink& sink) {
    m_beaconSinks.push_back(&sink);
    attachSinks();
}

void Station::removeBeaconSink(const LiveBeaconSink& sink) {
    std::erase(m_beaconSinks, &sink);
    m_decoder.removeSink(sink);
}

void Station::attachSinks() {
    // The view's store comes first: it selects the channel before the daily log's write is
    // reported in the status line.
    LiveReceiver& receiver = m_live.receiver();
    for (LiveFrameSink* sink : m_frameSinks) {
        receiver.removeSink(*sink);
        receiver.addSink(*sink);
    }
    receiver.removeSink(m_dailyLog);
    receiver.addSink(m_dailyLog);
    receiver.removeSink(m_decoder);
    receiver.addSink(m_decoder);
    for (LiveBeaconSink* sink : m_beaconSinks) {
        m_decoder.removeSink(*sink);
        m_decoder.addSink(*sink);
    }
    m_decoder.removeSink(m_forwarding);
    m_decoder.addSink(m_forwarding);
}

void Station::setLinkToolTip(std::string_view text) {
    m_linkToolTip = text;
    showToolTip();
}

std::string Station::toolTipText() const {
    std::string text = m_linkToolTip;
    const std::string forwarding = m_forwarding.toolTipText();
    if (!forwarding.empty()) {
        text += text.empty() ? "" : "\n";
        text += forwarding;
    }
    return text;
}

void Station::showToolTip() {
    m_view.setLinkToolTip(toolTipText());
}

}  // namespace zephyra
