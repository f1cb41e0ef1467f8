// File, Settings...: editing conf.ini keeps every other line byte for byte, a bad value refuses
// the save with its reason, and the live link and the forwarding take the new settings at once.
#include <sys/stat.h>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/conf_keys.h"
#include "support/live_test_support.h"
#include "support/socat_pty.h"
#include "support/test_files.h"
#include "support/window_test_support.h"
#include "window/info.h"
#include "window/settings_dialog.h"

namespace zephyra::test {
namespace {

// QString to UTF-8 std::string, so field texts compare directly with literals.
std::string text(const QString& s) {
    return s.toStdString();
}

// WindowTest supplies form and state. The conf.ini under test lives in folder, and each test
// compares running settings against those recorded at start.
class SettingsDialogTest : public WindowTest {
protected:
    /// Starts the window on a conf.ini of `bytes` and opens File, Settings...
    SettingsDialog* start(const std::string& bytes) {
        folder.write("conf.ini", bytes);
        // Paths point into the temporary folder, so the window reads and writes this conf.ini
        // only. started is taken after the load and before any save, so it holds what the file
        // gave.
        form->Form_Load(PortablePaths(folder.string()));
        started = form->station()->forwarding().settings();
        return openDialog();
    }

    // EXPECT rather than ASSERT, so the pointer can still be returned. Callers ASSERT it is not
    // null before use.
    SettingsDialog* openDialog() {
        form->MnuFileSettings()->trigger();
        SettingsDialog* dialog = form->settingsDialog();
        EXPECT_NE(nullptr, dialog);
        EXPECT_TRUE(dialog != nullptr && dialog->isVisible() && dialog->isModal());
        return dialog;
    }

    /// Types `value` into the field of `key` as the user would, over what it held.
    static void type(SettingsDialog& dialog, std::string_view key, const char* value) {
        // Select-all, then Backspace, then key clicks, so the field sees edits as from the
        // keyboard and revalidates after each one. An empty value only clears the field.
        QLineEdit* field = dialog.field(key);
        ASSERT_NE(nullptr, field) << key;
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, value);
    }

    // Raw bytes, so CRLF endings and a missing final newline are compared exactly.
    std::string confIni() const { return ReadBytes(folder.file("conf.ini")); }

    TempFolder folder;
    /// The forwarding settings the station started with.
    ForwardingSettings started;

    /// The forwarding settings the station runs with now.
    const ForwardingSettings& applied() const { return form->station()->forwarding().settings(); }
};

TEST_F(SettingsDialogTest, EditingKeepsEveryOtherLineByteForByte) {
    const std::string before =
        "# ZEPHYRA-5 settings\r\n\r\nIMAGE_PATH = /home/Ana/Shots/\r\n# the TNC\r\n"
        "tcp_server = localhost\r\nTCP_PORT=8001\r\nUNKNOWN_KEY=keep me\r\n"
        "STATION_LOCATOR=JN49\r\nStation_Locator = JN48\r\nsome line without equals\r\n"
        "SIDS_URL=http://127.0.0.1:9/\r\nSCREENSHOT=YES";
    SettingsDialog* dialog = start(before);
    ASSERT_NE(nullptr, dialog);
    form->openInfo();
    // The fields show the values the start-up took, as written.
    EXPECT_EQ("JN48", text(dialog->field("STATION_LOCATOR")->text()));
    EXPECT_EQ("localhost", text(dialog->field("TCP_SERVER")->text()));
    EXPECT_EQ("", text(dialog->field("STATION_CALLSIGN")->text()));
    EXPECT_FALSE(dialog->forwardingBox()->isChecked());

    type(*dialog, "STATION_CALLSIGN", "N0CALL");
    type(*dialog, "STATION_LOCATOR", "JN49cr");
    type(*dialog, "SIDS_NORAD_ID", "99999");
    dialog->forwardingBox()->click();
    // An empty reason and note mean every value is valid and forwarding has all it needs.
    EXPECT_EQ("", text(dialog->reasonLabel()->text()));
    EXPECT_EQ("", text(dialog->forwardingNote()->text()));
    ASSERT_TRUE(dialog->saveButton()->isEnabled());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);

    // Only the line that supplied the value is rewritten, keeping "Station_Locator = ". The
    // earlier duplicate stays. The last line gets a CRLF, and new keys follow in CRLF, with
    // SIDS=YES last.
    EXPECT_EQ(
        "# ZEPHYRA-5 settings\r\n\r\nIMAGE_PATH = /home/Ana/Shots/\r\n# the TNC\r\n"
        "tcp_server = localhost\r\nTCP_PORT=8001\r\nUNKNOWN_KEY=keep me\r\n"
        "STATION_LOCATOR=JN49\r\nStation_Locator = JN49cr\r\nsome line without equals\r\n"
        "SIDS_URL=http://127.0.0.1:9/\r\nSCREENSHOT=YES\r\nSTATION_CALLSIGN=N0CALL\r\n"
        "SIDS_NORAD_ID=99999\r\nSIDS=YES\r\n",
        confIni());
    // The dialog is either gone or hidden after a successful save.
    EXPECT_TRUE(form->settingsDialog() == nullptr || !form->settingsDialog()->isVisible());

    // The forwarding takes the settings at once; the about box says so.
    EXPECT_TRUE(applied().ready());
    // The running settings and the start-up settings shown elsewhere both hold the saved
    // forwarding.
    EXPECT_EQ("N0CALL", applied().callsign);
    EXPECT_EQ(applied(), form->startupSettings().forwarding);
    // The file's problems are named again, as at start-up.
    EXPECT_EQ("Settings saved to " + folder.file("conf.ini") +
                  "; conf.ini: line 10 \"some line without equals\" has no \"=\"; it is ignored",
              text(form->Text4()->text()));
    // JN49cr is read as the middle of its 6-character square. J and 4 give 0 + 8 degrees east, c
    // adds 2 x 5' plus half a square (2.5'): 8.20833E. N and 9 give 40 + 9 degrees north, r adds
    // 17 x 2.5' plus 1.25': 49.72917N.
    EXPECT_TRUE(text(form->info()->Label12()->toolTip())
                    .ends_with("\nSatNOGS forwarding: on, as N0CALL at 49.72917N 8.20833E, NORAD "
                               "99999, to http://127.0.0.1:9/"))
        << text(form->info()->Label12()->toolTip());
}

TEST_F(SettingsDialogTest, ABadValueRefusesTheSaveWithItsReason) {
    const std::string before = "# mine\nTCP_SERVER=127.0.0.1\nTCP_PORT=8001\n";
    SettingsDialog* dialog = start(before);
    ASSERT_NE(nullptr, dialog);
    struct Row {
        std::string_view key;
        const char* value;
        const char* reason;
    };
    // Each value breaks one rule. The "#" rows show that trailing comments are not stripped, "8,2"
    // shows that a comma is not a decimal point, and each URL row holds two URLs, or a bad port or
    // host.
    const Row rows[] = {
        {"STATION_CALLSIGN", "N0 CALL",
         "STATION_CALLSIGN is not a callsign (up to 32 letters, digits, \"/\", \"-\", \"_\" or "
         "\".\")"},
        {"STATION_LOCATOR", "JN4",
         "STATION_LOCATOR is not a Maidenhead locator of 4 or 6 characters (such as JN49 or "
         "JN49cr)"},
        {"STATION_LATITUDE", "91", "STATION_LATITUDE is not a latitude -90..90 in decimal degrees"},
        {"STATION_LONGITUDE", "8,2",
         "STATION_LONGITUDE is not a longitude -180..180 in decimal degrees"},
        {"SIDS_NORAD_ID", "ZEPHYRA",
         "SIDS_NORAD_ID is not a catalogue number (a whole number 1..999999999)"},
        {"SIDS_URL", "https://db.satnogs.org/api/telemetry/ ftp://x",
         "SIDS_URL is not an http or https URL"},
        {"SIDS_OUTBOX_MB", "0", "SIDS_OUTBOX_MB is not whole megabytes 1..65536"},
        {"TCP_SERVER", "pi # shack", "TCP_SERVER is not a host name or address"},
        {"TCP_PORT", "80a1", "TCP_PORT is not a port number 1..65535"},
        {"TCP_RECONNECT", "10 # s", "TCP_RECONNECT is not whole seconds 0..3600"},
        {"TCP_QUIET", "-5", "TCP_QUIET is not whole seconds 0..86400"},
        {"MQTT_HOST", "my broker", "MQTT_HOST is not a host name or address"},
        {"MQTT_PORT", "0", "MQTT_PORT is not a port number 1..65535"},
        {"MQTT_TOPIC", "zephyra5/+/x",
         "MQTT_TOPIC is not an MQTT topic to publish to (no \"+\", \"#\" or control character)"},
        {"MQTT_TLS", "on", "MQTT_TLS is neither YES nor NO"},
        {"INFLUX_URL", "localhost:8086", "INFLUX_URL is not an http or https URL"},
        {"INFLUX_URL", "http://h:99999/write?db=z",
         "INFLUX_URL is a URL whose port is not 1..65535"},
        {"SIDS_URL", "https://a http://:80/", "SIDS_URL is a URL without a host"},
        {"KISS_BAUD", "300", "KISS_BAUD is not a baud rate 1200..921600"},
        {"KISS_INIT", "KISS\\tON", "KISS_INIT has a \"\\\" that is not one of \\r, \\n and \\\\"},
        {"KISS_INIT_DELAY", "2 s", "KISS_INIT_DELAY is not whole milliseconds 0..60000"},
    };
    // For each row: Save is disabled, the reason is in the label and the field's tooltip, both a
    // click and save() fail, the dialog stays open and conf.ini is unchanged.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const QString old = dialog->field(row.key)->text();
        type(*dialog, row.key, row.value);
        EXPECT_FALSE(dialog->saveButton()->isEnabled());
        EXPECT_EQ(row.reason, text(dialog->reasonLabel()->text()));
        EXPECT_EQ(row.reason, text(dialog->field(row.key)->toolTip()));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        EXPECT_FALSE(dialog->save());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(before, confIni());

        // setText is not typing, yet Save comes back and the reason clears, so validation also
        // runs on changes made by the program.
        dialog->field(row.key)->setText(old);
        EXPECT_TRUE(dialog->saveButton()->isEnabled());
        EXPECT_EQ("", text(dialog->reasonLabel()->text()));
    }
    // No refused row reached the running settings.
    EXPECT_EQ(started, applied());
}

TEST_F(SettingsDialogTest, SecretsAreMaskedAndTheFileIsKeptFromOthers) {
    SettingsDialog* dialog = start("TCP_PORT=8001\n");
    ASSERT_NE(nullptr, dialog);
    // The file is made world-readable first, so the 0600 found after the save shows the save
    // narrowed it.
    ASSERT_EQ(0, ::chmod(folder.file("conf.ini").c_str(), 0644));
    const std::vector<std::pair<std::string_view, const char*>> typed = {
        {"MQTT_HOST", "127.0.0.1"},      {"MQTT_USER", "station"},
        {"MQTT_PASSWORD", "Pw-mqtt-7"},  {"INFLUX_URL", "http://127.0.0.1:9/write?db=z"},
        {"INFLUX_TOKEN", "Tk-influx-8"}, {"INFLUX_PASSWORD", "Pw-influx-9"}};
    for (const auto& [key, value] : typed) {
        type(*dialog, key, value);
        // Fields for keys ending in PASSWORD or TOKEN echo as a password, and all others as normal
        // text.
        const bool secret = key.ends_with("PASSWORD") || key.ends_with("TOKEN");
        EXPECT_EQ(secret ? QLineEdit::Password : QLineEdit::Normal, dialog->field(key)->echoMode())
            << key;
    }
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);

    // The secrets are in the file as typed, so restricted permissions are what keep them from
    // other users.
    const std::string saved = confIni();
    for (const auto& [key, value] : typed) {
        EXPECT_NE(std::string::npos, saved.find(std::string(key) + "=" + value)) << key;
    }
    struct stat status {};
    ASSERT_EQ(0, ::stat(folder.file("conf.ini").c_str(), &status));
    EXPECT_EQ(0600U, status.st_mode & 0777U);
    EXPECT_EQ("Pw-mqtt-7", applied().mqtt.password);
    EXPECT_EQ("Tk-influx-8", applied().influx.token);

    // No secret reaches the status line, the about box or the link's tooltip.
    form->openInfo();
    // Everything a user can see: status text and tooltip, the about box and the link's tooltip.
    const std::string shown = text(form->Text4()->text()) + text(form->Text4()->toolTip()) +
                              text(form->info()->Label12()->toolTip()) +
                              text(form->Label2()->toolTip());
    // MQTT_PORT was not typed, so the summary shows the default port 1883.
    EXPECT_NE(std::string::npos, shown.find("MQTT: on, to 127.0.0.1:1883")) << shown;
    for (const char* secret : {"Pw-mqtt-7", "Tk-influx-8", "Pw-influx-9"}) {
        EXPECT_EQ(std::string::npos, shown.find(secret)) << secret;
    }
}

TEST_F(SettingsDialogTest, EveryKeyOfTheTableWithAGroupHasItsField) {
    // Keys with no widget in the dialog, kept as they are in conf.ini.
    const std::set<std::string_view> leftAlone = {"IMAGE_PATH", "LOG_PATH", "FOLLOW_NEWEST",
                                                  "SCREENSHOT"};
    const std::set<std::string_view> anyText = {"KISS_SERIAL",    "SIDS_CA_FILE", "MQTT_USER",
                                                "MQTT_PASSWORD",  "INFLUX_TOKEN", "INFLUX_USER",
                                                "INFLUX_PASSWORD"};
    const std::set<std::string_view> secrets = {"MQTT_PASSWORD", "INFLUX_TOKEN", "INFLUX_PASSWORD"};
    SettingsDialog* dialog = start("TCP_PORT=8001\n");
    ASSERT_NE(nullptr, dialog);
    // Every key in the table must have exactly the widget its kind calls for: none, the forwarding
    // box, a switch, or a line edit.
    for (const ConfKey& key : kConfKeys) {
        SCOPED_TRACE(key.name);
        if (leftAlone.contains(key.name)) {
            EXPECT_EQ(nullptr, dialog->field(key.name));
            EXPECT_EQ(nullptr, dialog->switchBox(key.name));
            continue;
        }
        // SIDS is the forwarding check box, found by its object name rather than by field().
        if (key.name == "SIDS") {
            EXPECT_EQ("SIDS", text(dialog->forwardingBox()->objectName()));
            continue;
        }
        if (key.name == "KISS_EXIT") {
            EXPECT_NE(nullptr, dialog->switchBox(key.name));
            continue;
        }
        // Every remaining key has a line edit, masked only for the three secrets.
        QLineEdit* field = dialog->field(key.name);
        ASSERT_NE(nullptr, field);
        EXPECT_EQ(secrets.contains(key.name) ? QLineEdit::Password : QLineEdit::Normal,
                  field->echoMode());
        // Every rule refuses this value; a key that takes any text takes it.
        type(*dialog, key.name, "\\q #");
        // The C++ literal is backslash, "q", blank, "#". A key that accepts any text keeps a
        // tooltip that is just its name. Every other key shows its name, a blank, and a reason
        // longer than 20 characters.
        const std::string tip = text(field->toolTip());
        if (anyText.contains(key.name)) {
            EXPECT_EQ(key.name, tip);
        } else {
            EXPECT_TRUE(tip.starts_with(std::string(key.name) + " ") && tip.size() > 20) << tip;
        }
        // Cleared, so no refused value stays behind while the next key is checked.
        type(*dialog, key.name, "");
    }
}

TEST_F(SettingsDialogTest, ForwardingSwitchedOnSaysWhatItLacksAndMaySaveSo) {
    SettingsDialog* dialog = start("TCP_PORT=8001\n");
    ASSERT_NE(nullptr, dialog);
    // Turning forwarding on with nothing set lists every missing setting. The locator or the
    // latitude/longitude pair counts as one need.
    dialog->forwardingBox()->click();
    EXPECT_EQ(
        "Nothing is forwarded until these are set: STATION_CALLSIGN, STATION_LOCATOR or "
        "STATION_LATITUDE/STATION_LONGITUDE, SIDS_NORAD_ID",
        text(dialog->forwardingNote()->text()));
    // Latitude and longitude together meet the position need, so only callsign and NORAD number
    // remain listed.
    type(*dialog, "STATION_LATITUDE", "-33.8688");
    type(*dialog, "STATION_LONGITUDE", "151.2093");
    EXPECT_EQ("Nothing is forwarded until these are set: STATION_CALLSIGN, SIDS_NORAD_ID",
              text(dialog->forwardingNote()->text()));
    // Saving is allowed while forwarding lacks settings. The new lines use LF like the rest of
    // this file.
    ASSERT_TRUE(dialog->save());
    EXPECT_EQ("TCP_PORT=8001\nSTATION_LATITUDE=-33.8688\nSTATION_LONGITUDE=151.2093\nSIDS=YES\n",
              confIni());
    // SIDS=YES is saved, yet nothing is forwarded, and the status line after the save says what is
    // missing.
    EXPECT_FALSE(applied().ready());
    EXPECT_EQ("Settings saved to " + folder.file("conf.ini") +
                  "; conf.ini: SIDS is YES, but nothing is forwarded: missing STATION_CALLSIGN, "
                  "SIDS_NORAD_ID",
              text(form->Text4()->text()));
}

TEST_F(SettingsDialogTest, NothingIsWrittenWithoutAChange) {
    const std::string before = "tcp_port = 8001\r\n";
    SettingsDialog* dialog = start(before);
    ASSERT_NE(nullptr, dialog);
    struct stat original {};
    ASSERT_EQ(0, ::stat(folder.file("conf.ini").c_str(), &original));
    // If no save takes place, this text must survive.
    form->setStatusText("before");

    // Typed and typed back: no change.
    type(*dialog, "TCP_PORT", "9");
    // Typed away and back: the value equals the file's, so save() succeeds without writing.
    type(*dialog, "TCP_PORT", "8001");
    EXPECT_TRUE(dialog->save());
    // Changed, then cancelled.
    dialog = openDialog();
    ASSERT_NE(nullptr, dialog);
    // A real change, then Escape, closes the dialog without saving.
    type(*dialog, "TCP_PORT", "9000");
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());

    struct stat after {};
    ASSERT_EQ(0, ::stat(folder.file("conf.ini").c_str(), &after));
    // The same inode means conf.ini was not replaced by another file.
    EXPECT_EQ(original.st_ino, after.st_ino);
    EXPECT_EQ(before, confIni());
    // No "Settings saved" message replaced the status.
    EXPECT_EQ("before", text(form->Text4()->text()));
    EXPECT_EQ(started, applied());
}

TEST_F(SettingsDialogTest, AConfIniThatIsNoRegularFileIsNeverReplaced) {
    ASSERT_EQ(0, ::mkfifo(folder.file("conf.ini").c_str(), 0600));
    // The window loads with a fifo in place of conf.ini.
    form->Form_Load(PortablePaths(folder.string()));
    SettingsDialog* dialog = openDialog();
    ASSERT_NE(nullptr, dialog);
    // Save is disabled as soon as the dialog opens, with the reason, before any edit.
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_EQ("Settings cannot be saved: " + folder.file("conf.ini") + " is not a regular file",
              text(dialog->reasonLabel()->text()));
    type(*dialog, "TCP_PORT", "9000");
    EXPECT_FALSE(dialog->save());
    // After the refused save, the fifo is still in place.
    EXPECT_TRUE(std::filesystem::is_fifo(folder.file("conf.ini")));
}

TEST_F(SettingsDialogTest, TheLinkTakesANewServerAtOnceAndKeepsTheRecords) {
    QTcpServer first;
    QTcpServer second;
    // Port 0 lets the system pick a free port; one server is for the first link, the other for the
    // new setting.
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, 0));
    const std::string port = std::to_string(first.serverPort());
    folder.write("conf.ini", "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + port + "\r\n");
    form->Form_Load(PortablePaths(folder.string()));
    // Ticking the box starts the live link to the first server.
    form->Check5()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.hasPendingConnections(); }, 10000));
    QTcpSocket* firstPeer = first.nextPendingConnection();
    const std::string beacons =
        KissFramed(NumberedKissBeacon(1)) + KissFramed(NumberedKissBeacon(2));
    firstPeer->write(beacons.data(), static_cast<qint64>(beacons.size()));
    // Two records from the first server, so the switch can be shown to keep them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.RecordCount == 2; }, 10000));

    SettingsDialog* dialog = openDialog();
    ASSERT_NE(nullptr, dialog);
    const std::string newPort = std::to_string(second.serverPort());
    type(*dialog, "TCP_PORT", newPort.c_str());
    type(*dialog, "TCP_RECONNECT", "5");
    // TCP_SERVER stays, TCP_PORT is rewritten, and TCP_RECONNECT is appended, all in CRLF.
    ASSERT_TRUE(dialog->save());
    EXPECT_EQ("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + newPort + "\r\nTCP_RECONNECT=5\r\n", confIni());

    // The client goes over to the new server by itself, as after a lost connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.hasPendingConnections(); }, 10000));
    // The new server got a connection, and the old one must see its peer disconnect.
    QTcpSocket* secondPeer = second.nextPendingConnection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return firstPeer->state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(form->Check5()->isChecked());
    // The link checkbox stays ticked, and the client now runs with the saved reconnect time.
    EXPECT_EQ(std::optional<std::uint32_t>(5),
              form->station()->liveClient().linkStatus().options().reconnectSeconds);
    const std::string third = KissFramed(NumberedKissBeacon(3));
    secondPeer->write(third.data(), static_cast<qint64>(third.size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.RecordCount == 3; }, 10000));
    // Beacon 1 from the first server and beacon 3 from the second are both in the store.
    EXPECT_EQ(NumberedValues(1), state.RecordStore[1].Values);
    EXPECT_EQ(NumberedValues(3), state.RecordStore[3].Values);
    // The start-up settings follow the saved port.
    EXPECT_EQ(std::optional<std::uint16_t>(second.serverPort()),
              form->startupSettings().link.tcpPort);
}

TEST_F(SettingsDialogTest, ForwardingStartsAndStopsWithTheSavedSettings) {
    // LOG_PATH points into the temporary folder, so the outbox is made there.
    SettingsDialog* dialog = start("LOG_PATH=" + folder.file("logs") + "\n");
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(form->station()->forwarding().active());

    type(*dialog, "STATION_CALLSIGN", "N0CALL");
    type(*dialog, "STATION_LOCATOR", "JN49cr");
    type(*dialog, "SIDS_NORAD_ID", "99999");
    type(*dialog, "SIDS_URL", "http://127.0.0.1:9/api/telemetry/");
    dialog->forwardingBox()->click();
    ASSERT_TRUE(dialog->save());
    EXPECT_TRUE(form->station()->forwarding().active());
    // Forwarding that starts creates the outbox folder under LOG_PATH.
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("logs") + "/outbox"));
    // Tracked by a QPointer, which a deleted sender empties even if a new one takes its place.
    const QPointer<const SidsForwarder> sender(form->station()->forwarding().forwarder());
    // The forwarder exists now, and the next save must keep this same one.
    ASSERT_FALSE(sender.isNull());

    // The closed dialog goes, as the event loop would let it, and a new one reads conf.ini.
    // A change of the link alone keeps the sender as it runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Delivering the deferred deletes gets rid of the closed dialog, so this is a new one reading
    // conf.ini.
    dialog = openDialog();
    ASSERT_NE(nullptr, dialog);
    type(*dialog, "TCP_RECONNECT", "7");
    ASSERT_TRUE(dialog->save());
    // A link-only change keeps the same forwarder.
    EXPECT_FALSE(sender.isNull());
    EXPECT_EQ(sender.data(), form->station()->forwarding().forwarder());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dialog = openDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(dialog->forwardingBox()->isChecked());
    dialog->forwardingBox()->click();
    ASSERT_TRUE(dialog->save());
    // Unticking writes SIDS=NO rather than deleting the line, and forwarding stops.
    EXPECT_NE(std::string::npos, confIni().find("SIDS=NO")) << confIni();
    EXPECT_FALSE(form->station()->forwarding().active());
}

TEST_F(SettingsDialogTest, SerialTncFieldsOfferRatesAndSaveWhatIsChosen) {
    SettingsDialog* dialog = start("TCP_SERVER=127.0.0.1\nTCP_PORT=8001\n");
    ASSERT_NE(nullptr, dialog);
    // The rate list offers exactly the eleven rates below.
    QComboBox* rates = dialog->choiceBox("KISS_BAUD");
    ASSERT_NE(nullptr, rates);
    std::vector<std::string> offered;
    for (int i = 0; i < rates->count(); ++i) {
        offered.push_back(text(rates->itemText(i)));
    }
    EXPECT_EQ((std::vector<std::string>{"1200", "2400", "4800", "9600", "19200", "38400", "57600",
                                        "115200", "230400", "460800", "921600"}),
              offered);
    // The fields show the file's values: none here, the defaults as placeholders.
    EXPECT_EQ("", text(dialog->field("KISS_BAUD")->text()));
    // An unset key shows an empty field with its default as placeholder text.
    EXPECT_EQ("9600", text(dialog->field("KISS_BAUD")->placeholderText()));
    ASSERT_NE(nullptr, dialog->choiceBox("KISS_SERIAL"));
    EXPECT_TRUE(dialog->choiceBox("KISS_SERIAL")->isEditable());
    EXPECT_EQ("", text(dialog->field("KISS_SERIAL")->text()));
    ASSERT_NE(nullptr, dialog->switchBox("KISS_EXIT"));
    EXPECT_FALSE(dialog->switchBox("KISS_EXIT")->isChecked());

    // Any path may be typed, a rate is picked from the list.
    type(*dialog, "KISS_SERIAL", "/dev/rfcomm0");
    // Chosen from the list rather than typed, as a user picks a rate.
    rates->setCurrentIndex(rates->findText("57600"));
    // The backslash-r is typed as two characters; the file keeps them as typed.
    type(*dialog, "KISS_INIT", "KISS ON\\r");
    type(*dialog, "KISS_INIT_DELAY", "1500");
    dialog->switchBox("KISS_EXIT")->click();
    // The keys are appended in the file's LF style, and the switch is written as YES.
    ASSERT_TRUE(dialog->save());
    EXPECT_EQ(
        "TCP_SERVER=127.0.0.1\nTCP_PORT=8001\nKISS_SERIAL=/dev/rfcomm0\nKISS_BAUD=57600\n"
        "KISS_INIT=KISS ON\\r\nKISS_INIT_DELAY=1500\nKISS_EXIT=YES\n",
        confIni());
    // The saved settings apply at once. The link uses the serial port, and "\r" in KISS_INIT
    // becomes a carriage return.
    EXPECT_TRUE(form->startupSettings().link.usesSerial());
    EXPECT_EQ(57600u, form->startupSettings().link.kissBaud);
    EXPECT_EQ("KISS ON\r", form->startupSettings().link.kissInit);
    EXPECT_TRUE(form->startupSettings().link.kissExit);
    EXPECT_TRUE(form->station()->liveClient().usesSerial());

    // Opened again, the dialog shows them; the switch cleared is written as NO.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A fresh dialog shows the saved values, KISS_INIT still with its two-character backslash-r.
    dialog = openDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("/dev/rfcomm0", text(dialog->field("KISS_SERIAL")->text()));
    EXPECT_EQ("57600", text(dialog->field("KISS_BAUD")->text()));
    EXPECT_EQ("KISS ON\\r", text(dialog->field("KISS_INIT")->text()));
    EXPECT_TRUE(dialog->switchBox("KISS_EXIT")->isChecked());
    dialog->switchBox("KISS_EXIT")->click();
    type(*dialog, "KISS_SERIAL", "");
    ASSERT_TRUE(dialog->save());
    // An emptied KISS_SERIAL stays in the file as "KISS_SERIAL=", and the cleared switch becomes
    // NO.
    EXPECT_EQ(
        "TCP_SERVER=127.0.0.1\nTCP_PORT=8001\nKISS_SERIAL=\nKISS_BAUD=57600\n"
        "KISS_INIT=KISS ON\\r\nKISS_INIT_DELAY=1500\nKISS_EXIT=NO\n",
        confIni());
    // With KISS_SERIAL empty, the link uses TCP again.
    EXPECT_FALSE(form->startupSettings().link.usesSerial());
    EXPECT_FALSE(form->station()->liveClient().usesSerial());
}

TEST_F(SettingsDialogTest, TheLinkGoesOverToASerialTncAndBackKeepingTheRecords) {
    TempFolder lines;
    // A linked pair of pseudo-terminals in a temporary folder: the app opens one end, and the test
    // writes to the other.
    SocatPtyPair tnc(lines.path());
    if (const std::string why = tnc.start(); !why.empty()) {
        // start() returns an empty string on success. Otherwise the test is marked as lacking its
        // peer instead of failing.
        PEER_UNAVAILABLE(why);
    }
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    folder.write("conf.ini", "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" +
                                 std::to_string(server.serverPort()) + "\r\n");
    form->Form_Load(PortablePaths(folder.string()));
    form->Check5()->click();
    // The TCP link is up first, so the switch to serial starts from a live connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    QTcpSocket* peer = server.nextPendingConnection();
    const std::string first = KissFramed(NumberedKissBeacon(1)) + KissFramed(NumberedKissBeacon(2));
    peer->write(first.data(), static_cast<qint64>(first.size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.RecordCount == 2; }, 10000));

    // The serial TNC wins over the server as soon as it is saved.
    SettingsDialog* dialog = openDialog();
    ASSERT_NE(nullptr, dialog);
    // Saving a serial port takes over from the TCP server right away.
    type(*dialog, "KISS_SERIAL", tnc.appPath().c_str());
    type(*dialog, "KISS_BAUD", "115200");
    ASSERT_TRUE(dialog->save());
    LiveClient& client = form->station()->liveClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.stateCode() == kStateConnected; }, 10000));
    EXPECT_TRUE(client.usesSerial());
    // The TCP peer sees its connection closed once the serial line is in use.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 10000));
    ASSERT_TRUE(tnc.write(KissFramed(NumberedKissBeacon(3))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.RecordCount == 3; }, 10000));
    EXPECT_EQ(NumberedValues(1), state.RecordStore[1].Values);
    EXPECT_EQ(NumberedValues(3), state.RecordStore[3].Values);
    EXPECT_TRUE(form->Check5()->isChecked());
    // The timer handler is called directly, so the status label is updated without waiting for the
    // timer.
    client.Timer1_Timer();
    EXPECT_EQ("Connected", text(form->Label2()->text()));
    EXPECT_TRUE(form->Label2()->toolTip().startsWith(
        QString::fromStdString(tnc.appPath() + " @ 115200: connected since")))
        << text(form->Label2()->toolTip());
    form->openInfo();
    // The about box says that TCP_SERVER and TCP_PORT are not used while KISS_SERIAL is set.
    EXPECT_TRUE(text(form->info()->Label12()->toolTip())
                    .find("\nLive link: serial port " + tnc.appPath() +
                          " @ 115200 baud (KISS_SERIAL; TCP_SERVER and TCP_PORT are not used)\n") !=
                std::string::npos)
        << text(form->info()->Label12()->toolTip());

    // Without the serial port the server is the link again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dialog = openDialog();
    ASSERT_NE(nullptr, dialog);
    // Clearing the port makes the server the link again, and the client reconnects to it.
    type(*dialog, "KISS_SERIAL", "");
    ASSERT_TRUE(dialog->save());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    peer = server.nextPendingConnection();
    const std::string fourth = KissFramed(NumberedKissBeacon(4));
    peer->write(fourth.data(), static_cast<qint64>(fourth.size()));
    // The fourth beacon comes from the server, after three records, so none were lost on either
    // switch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.RecordCount == 4; }, 10000));
    EXPECT_FALSE(client.usesSerial());
    EXPECT_EQ(NumberedValues(4), state.RecordStore[4].Values);
}

}  // namespace
}  // namespace zephyra::test
