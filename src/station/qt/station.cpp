// The station's parts and how a live frame runs through them.
#include "station/qt/station.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zephyra {

namespace {

/// The serial port of `link` for the live client; none when the link is the TCP server.
std::optional<SerialLinkSettings> serialLinkOf(const LiveLinkSettings& link) {
    // There are no serial settings when the link does not use serial. Otherwise the device and the
    // kissBaud, kissInit, kissInitDelayMs and kissExit values are copied.
    if (!link.usesSerial()) {
        return std::nullopt;
    }
    return SerialLinkSettings{*link.kissSerial, link.kissBaud, link.kissInit, link.kissInitDelayMs,
                              link.kissExit};
}

std::optional<std::int64_t> portOf(const LiveLinkSettings& link) {
    if (link.tcpPort) {
        return *link.tcpPort;
    }
    return std::nullopt;
}

}  // namespace

// The decoder and the forwarding link both write to the view's status line. The forwarding link's
// change callback rebuilds the whole tooltip, so the link and forwarding lines stay together.
Station::Station(const Clock& clock, StationView& view, std::string logFolder)
    : m_view(view),
      m_dailyLog(std::move(logFolder)),
      m_decoder(m_dailyLog, [this](std::string_view text) { m_view.setStatusText(text); }),
      m_forwarding(
          clock, [this](std::string_view text) { m_view.setStatusText(text); },
          [this] { showToolTip(); }),
      m_live(clock, *this) {
    // Builds the sink chains before any frame can arrive, and each later addFrameSink or
    // addBeaconSink builds them again.
    attachSinks();
}

void Station::setLink(const LiveLinkSettings& link) {
    m_live.setServer(link.tcpHost.value_or(""), portOf(link));
    m_live.setSerial(serialLinkOf(link));
    m_live.setLinkOptions({link.tcpReconnectSeconds, link.tcpQuietSeconds});
}

void Station::changeLink(const LiveLinkSettings& link) {
    // Here the options are set before the link changes, whereas setLink sets them last.
    m_live.setLinkOptions({link.tcpReconnectSeconds, link.tcpQuietSeconds});
    m_live.changeLink(link.tcpHost.value_or(""), portOf(link), serialLinkOf(link));
}

std::string Station::applyForwarding(const ForwardingSettings& settings) {
    return m_forwarding.apply(settings, logFolder());
}

void Station::addFrameSink(LiveFrameSink& sink) {
    m_frameSinks.push_back(&sink);
    attachSinks();
}

void Station::removeFrameSink(const LiveFrameSink& sink) {
    // Removing a sink leaves the others in their order, so attachSinks is not run again.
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
    // Each sink is removed and added back in turn, so every call lays both chains out again in the
    // order written here: added frame sinks, daily log, decoder, then beacon sinks, with the
    // forwarding link after every beacon sink.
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
        // A newline is put in only when both parts have text.
        text += text.empty() ? "" : "\n";
        text += forwarding;
    }
    return text;
}

void Station::showToolTip() {
    m_view.setLinkToolTip(toolTipText());
}

}  // namespace zephyra
