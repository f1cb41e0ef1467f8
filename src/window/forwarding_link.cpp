// The live link's forwarding: opening the outbox, starting the sender, queueing live frames.
#include "window/forwarding_link.h"

#include <utility>

namespace zephyra {

ForwardingLink::ForwardingLink(const Clock& clock, std::function<void(std::string_view)> status,
                               std::function<void()> changed)
    : m_clock(clock), m_status(std::move(status)), m_changed(std::move(changed)) {}

ForwardingLink::~ForwardingLink() {
    m_forwarder.reset();
    m_outbox.reset();
}

std::string ForwardingLink::apply(const ForwardingSettings& settings,
                                  const std::string& logFolder) {
    // The same settings keep the running sender: a request in flight is not cut off and sent
    // again.
    if (active() && settings == m_settings && logFolder == m_logFolder) {
        return {};
    }
    m_settings = settings;
    m_logFolder = logFolder;
    const bool wasActive = active();
    m_forwarder.reset();
    m_outbox.reset();
    if (wasActive && m_changed) {
        m_changed();
    }
    if (!settings.ready() || logFolder.empty()) {
        return {};
    }

    OutboxOptions options;
    options.maxBytes = std::uint64_t{settings.outboxMegabytes} * kMebibyte;
    const std::string folder = logFolder + '/' + std::string(kOutboxFolderName);
    Outbox::OpenResult opened = Outbox::open(folder, options);
    if (opened.status == OutboxOpenStatus::HeldByAnotherProcess) {
        return "SatNOGS forwarding: off in this instance: " + opened.reason;
    }
    if (opened.status != OutboxOpenStatus::Opened) {
        return "SatNOGS forwarding: off: " + opened.reason;
    }
    m_outbox = std::move(opened.outbox);

    m_station.callsign = settings.callsign;
    m_station.latitude = settings.latitude.value_or(0);
    m_station.longitude = settings.longitude.value_or(0);
    m_station.noradId = settings.noradId.value_or(0);
    ForwarderOptions forwarderOptions;
    forwarderOptions.caFile = settings.caFile;
    m_forwarder =
        std::make_unique<SidsForwarder>(*m_outbox, settings.urls, m_clock, forwarderOptions);
    m_forwarder->setStatusCallback([this](std::string_view text) {
        if (m_status) {
            m_status(text);
        }
    });
    m_forwarder->setChangeCallback([this] {
        if (m_changed) {
            m_changed();
        }
    });
    m_forwarder->start();
    if (m_changed) {
        m_changed();
    }
    return {};
}

void ForwardingLink::forward(std::string_view frame, std::int64_t utcMilliseconds) {
    if (m_forwarder) {
        m_forwarder->enqueueFrame(m_station, frame, utcMilliseconds);
    }
}

std::string ForwardingLink::toolTipText() const {
    return m_forwarder ? m_forwarder->toolTipText() : std::string();
}

}  // namespace zephyra
