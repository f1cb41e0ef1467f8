// The station: what runs while the program receives, with or without a window. It owns the live
// link (a TCP server or the serial port of a TNC) with its receiver, the daily KISS log and the
// forwarding of every live beacon (the outbox and its senders). A view shows it: the main window,
// or the headless service's log.
//
// A live frame goes, as one frame value, to the view's frame sinks (the window's store), the
// daily log and the beacon decoder; the decoder hands each beacon of the satellite to the view's
// beacon sinks (the history window) and to the forwarding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/conf_ini.h"
#include "core/clock.h"
#include "sources/daily_log.h"
#include "sources/live_beacons.h"
#include "sources/qt/live_client.h"
#include "station/qt/forwarding_link.h"

namespace zephyra {

/// What a view of a station shows: the link's caption, lamp and switch, the status line for
/// what the link and the forwarding have to say, and the tooltip (how the link is doing, then a
/// line per forwarding target).
class StationView : public LiveView {};

class Station final : private LiveView {
public:
    /// The daily logs and the outbox go into `logFolder` (none are written without one).
    /// `clock` and `view` must outlive the station.
    Station(const Clock& clock, StationView& view, std::string logFolder);
    ~Station() override = default;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    /// The link (server or serial port, reconnect wait, quiet time), set at start.
    void setLink(const LiveLinkSettings& link);
    /// The link set while the station runs (see LiveClient::changeLink).
    void changeLink(const LiveLinkSettings& link);
    /// Makes the forwarding again from `settings` (see ForwardingLink::apply); gives a text for
    /// the status line, or the empty text.
    std::string applyForwarding(const ForwardingSettings& settings);

    /// Adds a view's sink of live frames: it takes each frame before the daily log and the
    /// beacon decoder do. It must outlive the station or be removed.
    void addFrameSink(LiveFrameSink& sink);
    void removeFrameSink(const LiveFrameSink& sink);
    /// Adds a view's sink of live beacons: it takes each beacon before the forwarding does. It
    /// must outlive the station or be removed.
    void addBeaconSink(LiveBeaconSink& sink);
    void removeBeaconSink(const LiveBeaconSink& sink);

    const std::string& logFolder() const { return m_dailyLog.logFolder(); }
    LiveClient& liveClient() { return m_live; }
    const LiveClient& liveClient() const { return m_live; }
    DailyLogWriter& dailyLog() { return m_dailyLog; }
    const DailyLogWriter& dailyLog() const { return m_dailyLog; }
    const ForwardingLink& forwarding() const { return m_forwarding; }
    /// The live client's tooltip followed by the forwarding's lines.
    std::string toolTipText() const;

private:
    // LiveView: the live client's display goes to the view, its tooltip with the forwarding's.
    void setStatusText(std::string_view text) override { m_view.setStatusText(text); }
    void setConnectionCaption(std::string_view text) override { m_view.setConnectionCaption(text); }
    void setLampColour(const QColor& colour) override { m_view.setLampColour(colour); }
    bool isClientTicked() const override { return m_view.isClientTicked(); }
    void setClientTicked(bool ticked) override { m_view.setClientTicked(ticked); }
    void setLinkToolTip(std::string_view text) override;
    void showToolTip();
    /// The receiver's sinks again: the view's, then the daily log and the decoder.
    void attachSinks();

    StationView& m_view;
    DailyLogWriter m_dailyLog;
    LiveBeaconDecoder m_decoder;
    ForwardingLink m_forwarding;
    LiveClient m_live;
    std::vector<LiveFrameSink*> m_frameSinks;
    std::vector<LiveBeaconSink*> m_beaconSinks;
    std::string m_linkToolTip;  ///< the live client's own tooltip text
};

}  // namespace zephyra
