// The commands behind Form1's menus and buttons: the open commands with the file dialog, the
// reports, the screenshot and the live client. Form1 owns one; it only forwards events here.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "config/conf_ini.h"
#include "reports/report_commands.h"
#include "sources/open_commands.h"
#include "sources/qt/file_dialog_qt.h"
#include "sources/qt/live_client.h"
#include "window/forwarding_link.h"
#include "window/screenshot.h"

namespace zephyra {

class Form1;

class Form1Commands final : public QObject,
                            private ReportView,
                            private ScreenshotHost,
                            private LiveView {
    Q_OBJECT
public:
    explicit Form1Commands(Form1& window);
    ~Form1Commands() override;

    /// Starts the live client's state timer with the server or the serial port of `settings`;
    /// its daily logs go to `logFolder`.
    void startLiveClient(const StartupSettings& settings, const std::string& logFolder);

    /// The live link's server or serial port, reconnect wait and quiet time of `settings`,
    /// applied while the program runs (LiveClient::changeLink).
    void applyLinkSettings(const StartupSettings& settings);

    /// Makes the forwarding of live beacons again from `settings`, the outbox in `logFolder`
    /// (ForwardingLink::apply); gives a text for the status line, or the empty text.
    std::string applyForwardingSettings(const ForwardingSettings& settings,
                                        const std::string& logFolder);

    OpenCommands& openCommands() { return m_open; }
    const ForwardingLink& forwarding() const { return m_forwarding; }
    ReportCommands& reportCommands() { return m_reports; }
    /// Null until start-up has run.
    LiveClient* liveClient() { return m_live.get(); }
    /// Replaces the file dialog (tests); null returns to the Qt dialog.
    void setFileDialog(FileDialog* dialog);

    /// The click on "S".
    void Command1_Click();

private:
    // ReportView
    std::string channelCaption(int channel) const override;
    std::string unitCaption(int channel) const override;
    std::string valueText(int channel) const override;
    std::string obcTimeCaption() const override;
    std::string rxTimeCaption() const override;
    int scrollMaximum() const override;
    void setStatusText(std::string_view text) override;
    // ScreenshotHost
    void setCaptureButtonsVisible(bool visible) override;
    QWidget& clientArea() override;
    void showMessage(std::string_view text) override;
    void showMessage(std::string_view title, std::string_view text) override;
    // LiveView
    void setConnectionCaption(std::string_view text) override;
    void setLampColour(const QColor& colour) override;
    bool isClientTicked() const override;
    void setClientTicked(bool ticked) override;
    void setLinkToolTip(std::string_view text) override;
    /// Shows the live client's tooltip followed by the forwarder's lines.
    void showLinkToolTip();

    Form1& m_window;
    FileDialogQt m_qtDialog;
    /// Forwards to the dialog in use, so tests can swap it after the commands exist.
    class DialogSwitch final : public FileDialog {
    public:
        explicit DialogSwitch(FileDialog* dialog) : current(dialog) {}
        FileDialogResult showOpen(const FileDialogRequest& request) override {
            return current->showOpen(request);
        }
        FileDialog* current;
    } m_dialog;
    OpenCommands m_open;
    ReportCommands m_reports;
    std::unique_ptr<LiveClient> m_live;
    std::string m_linkToolTip;  ///< the live client's own tooltip text
    ForwardingLink m_forwarding;
};

}  // namespace zephyra
