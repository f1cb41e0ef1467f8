// The settings dialog.
#include "window/settings_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "config/conf_ini.h"
#include "config/startup_settings.h"
#include "config/station_settings.h"
#include "core/text.h"
#include "sources/qt/serial_link.h"
#include "window/qt_helpers.h"

namespace zephyra {

namespace {

const QColor kBadValue(255, 220, 220);
const QColor kGoodValue(255, 255, 255);
const QColor kReasonText(192, 0, 0);
const QColor kNoteText(96, 96, 96);

constexpr std::string_view kSids = "SIDS";

/// Whether a switch's value in the file means ticked.
bool switchedOn(std::string_view value) {
    return UpperAscii(TrimBlanks(value)) == "YES";
}

}  // namespace

std::vector<SettingsChoice> SerialPortChoices() {
    std::vector<SettingsChoice> choices;
    for (SerialPortChoice& port : AvailableSerialPorts()) {
        choices.push_back({std::move(port.path), std::move(port.description)});
    }
    return choices;
}

std::vector<SettingsChoice> BaudRateChoices() {
    std::vector<SettingsChoice> choices;
    for (const std::uint32_t rate : kStandardBaudRates) {
        choices.push_back({DecimalText(rate), {}});
    }
    return choices;
}

const std::vector<SettingsGroup>& SettingsGroups() {
    static const std::vector<SettingsGroup> groups = {
        {"Station",
         {
             {"STATION_CALLSIGN", "Callsign", "N0CALL"},
             {"STATION_LOCATOR", "Locator", "JN49cr (4 or 6 characters)"},
             {"STATION_LATITUDE", "Latitude", "49.72917 (north positive; wins over the locator)"},
             {"STATION_LONGITUDE", "Longitude", "8.20833 (east positive)"},
         }},
        {"SatNOGS DB",
         {
             {"SIDS_NORAD_ID", "NORAD ID", "the satellite's catalogue number"},
             {"SIDS_URL", "URLs", kDefaultSidsUrl},
             {"SIDS_OUTBOX_MB", "Outbox (MB)", "64"},
             {"SIDS_CA_FILE", "Extra CA file", "none"},
         }},
        {"Dashboards",
         {
             {"MQTT_HOST", "MQTT broker", "off (a host name or address)"},
             {"MQTT_PORT", "MQTT port", "1883"},
             {"MQTT_TOPIC", "MQTT topic", "zephyra5/<callsign>"},
             {"MQTT_USER", "MQTT user", "none"},
             {"MQTT_PASSWORD", "MQTT password", "none", true},
             {"MQTT_TLS", "MQTT TLS", "NO (YES: TLS)"},
             {"INFLUX_URL", "InfluxDB URL", "off (http://localhost:8086/write?db=zephyra5)"},
             {"INFLUX_TOKEN", "InfluxDB token", "none (2.x)", true},
             {"INFLUX_USER", "InfluxDB user", "none (1.x)"},
             {"INFLUX_PASSWORD", "InfluxDB password", "none (1.x)", true},
         }},
        {"Live link",
         {
             {"TCP_SERVER", "TCP server", "127.0.0.1"},
             {"TCP_PORT", "TCP port", "8001"},
             {"TCP_RECONNECT", "Reconnect (s)", "off"},
             {"TCP_QUIET", "Quiet notice (s)", "off"},
         }},
        {"Serial TNC (instead of the TCP server)",
         {
             {"KISS_SERIAL", "Serial port", "none: the TCP server is used", false,
              SettingsFieldKind::Choice, &SerialPortChoices},
             {"KISS_BAUD", "Baud rate", "9600", false, SettingsFieldKind::Choice, &BaudRateChoices},
             {"KISS_INIT", "Init text", "none (\\r is CR, \\n LF, \\\\ a backslash)"},
             {"KISS_INIT_DELAY", "Init delay (ms)", "0"},
             {"KISS_EXIT", "Send the leave-KISS frame C0 FF C0 when the port closes", "", false,
              SettingsFieldKind::Switch},
         }},
    };
    return groups;
}

SettingsDialog::SettingsDialog(std::string confIniPath, std::string noFileReason, QWidget* parent)
    : QDialog(parent), m_path(std::move(confIniPath)) {
    setWindowTitle("Settings");
    setObjectName("SettingsDialog");

    std::string bytes;
    if (m_path.empty()) {
        m_unreadable =
            "Settings cannot be saved: " +
            (noFileReason.empty() ? std::string("there is no folder for conf.ini") : noFileReason);
    } else {
        ConfIniText text = ReadConfIniFile(m_path);
        if (text.bytes) {
            bytes = std::move(*text.bytes);
        } else if (!text.reason.empty()) {
            m_unreadable = "Settings cannot be saved: " + text.reason;
        }
    }

    auto* layout = new QVBoxLayout(this);
    for (const SettingsGroup& group : SettingsGroups()) {
        auto* box = new QGroupBox(ToQString(group.title), this);
        auto* form = new QFormLayout(box);
        if (group.title == "SatNOGS DB") {
            m_forwarding = new QCheckBox("Forward every live beacon to the SatNOGS DB", box);
            m_forwarding->setObjectName("SIDS");
            m_forwarding->setToolTip("SIDS");
            m_forwardingInitially = UpperAscii(ConfIniValue(bytes, kSids).value_or("")) == "YES";
            m_forwarding->setChecked(m_forwardingInitially);
            form->addRow(m_forwarding);
        }
        for (const SettingsField& field : group.fields) {
            Entry entry;
            entry.field = field;
            entry.initial = ConfIniValue(bytes, field.key).value_or("");
            const QString key = ToQString(field.key);
            if (field.kind == SettingsFieldKind::Switch) {
                entry.check = new QCheckBox(ToQString(field.label), box);
                entry.check->setObjectName(key);
                entry.check->setToolTip(key);
                entry.check->setChecked(switchedOn(entry.initial));
                form->addRow(entry.check);
                m_entries.push_back(std::move(entry));
                continue;
            }
            QWidget* editor = nullptr;
            if (field.kind == SettingsFieldKind::Choice) {
                // Any value may be typed; the list offers the likely ones.
                entry.list = new QComboBox(box);
                entry.list->setEditable(true);
                entry.list->setInsertPolicy(QComboBox::NoInsert);
                entry.list->setCompleter(nullptr);
                if (field.choices != nullptr) {
                    for (const SettingsChoice& choice : field.choices()) {
                        entry.list->addItem(ToQString(choice.value));
                        if (!choice.description.empty()) {
                            entry.list->setItemData(entry.list->count() - 1,
                                                    ToQString(choice.description), Qt::ToolTipRole);
                        }
                    }
                }
                entry.list->setObjectName(key);
                entry.edit = entry.list->lineEdit();
                editor = entry.list;
            } else {
                entry.edit = new QLineEdit(box);
                editor = entry.edit;
            }
            entry.edit->setObjectName(key);
            entry.edit->setPlaceholderText(ToQString(field.placeholder));
            if (field.secret) {
                entry.edit->setEchoMode(QLineEdit::Password);
            }
            entry.edit->setText(ToQString(entry.initial));
            auto* label = new QLabel(ToQString(field.label), box);
            label->setToolTip(key);
            label->setBuddy(editor);
            form->addRow(label, editor);
            m_entries.push_back(std::move(entry));
        }
        layout->addWidget(box);
    }

    m_note = new QLabel(this);
    m_note->setObjectName("forwardingNote");
    m_note->setWordWrap(true);
    SetPaletteColour(*m_note, QPalette::WindowText, kNoteText);
    layout->addWidget(m_note);
    m_reason = new QLabel(this);
    m_reason->setObjectName("reason");
    m_reason->setWordWrap(true);
    m_reason->setTextFormat(Qt::PlainText);
    SetPaletteColour(*m_reason, QPalette::WindowText, kReasonText);
    layout->addWidget(m_reason);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(saveButton(), &QPushButton::clicked, this, [this] { save(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
    // Every change of a value checks them all again.
    for (const Entry& entry : m_entries) {
        if (entry.edit != nullptr) {
            connect(entry.edit, &QLineEdit::textChanged, this, [this] { check(); });
        }
    }
    connect(m_forwarding, &QCheckBox::toggled, this, [this] { check(); });
    check();
}

void SettingsDialog::setSavedHandler(std::function<void(const std::string& bytes)> handler) {
    m_savedHandler = std::move(handler);
}

QLineEdit* SettingsDialog::field(std::string_view key) const {
    for (const Entry& entry : m_entries) {
        if (entry.field.key == key) {
            return entry.edit;
        }
    }
    return nullptr;
}

QComboBox* SettingsDialog::choiceBox(std::string_view key) const {
    for (const Entry& entry : m_entries) {
        if (entry.field.key == key) {
            return entry.list;
        }
    }
    return nullptr;
}

QCheckBox* SettingsDialog::switchBox(std::string_view key) const {
    for (const Entry& entry : m_entries) {
        if (entry.field.key == key) {
            return entry.check;
        }
    }
    return nullptr;
}

QPushButton* SettingsDialog::saveButton() const {
    return m_buttons->button(QDialogButtonBox::Save);
}

std::string SettingsDialog::valueOf(std::string_view key) const {
    if (key == kSids) {
        return m_forwarding->isChecked() ? "YES" : "NO";
    }
    if (const QCheckBox* box = switchBox(key)) {
        return box->isChecked() ? "YES" : "NO";
    }
    const QLineEdit* edit = field(key);
    return edit != nullptr ? std::string(TrimBlanks(edit->text().toStdString())) : std::string();
}

void SettingsDialog::check() {
    // The first bad value gives the reason; its value is never repeated, so that a secret
    // stays in its field.
    std::string reason = m_unreadable;
    for (const Entry& entry : m_entries) {
        if (entry.edit == nullptr) {
            continue;
        }
        const std::string problem = ConfValueProblem(entry.field.key, valueOf(entry.field.key));
        SetPaletteColour(*entry.edit, QPalette::Base, problem.empty() ? kGoodValue : kBadValue);
        entry.edit->setToolTip(ToQString(problem.empty()
                                             ? std::string(entry.field.key)
                                             : std::string(entry.field.key) + " " + problem));
        if (reason.empty() && !problem.empty()) {
            reason = std::string(entry.field.key) + " " + problem;
        }
    }
    m_reason->setText(ToQString(reason));
    saveButton()->setEnabled(reason.empty());

    std::string note;
    if (m_forwarding->isChecked()) {
        ForwardingKeys keys;
        for (const std::string_view key : kForwardingKeyNames) {
            *keys.find(key) = valueOf(key);
        }
        const ForwardingSettings settings = MakeForwardingSettings(keys);
        for (std::size_t i = 0; i < settings.missing.size(); ++i) {
            note += i == 0 ? "Nothing is forwarded until these are set: " : ", ";
            note += settings.missing[i];
        }
    }
    m_note->setText(ToQString(note));
}

std::vector<ConfChange> SettingsDialog::changes() const {
    std::vector<ConfChange> list;
    for (const Entry& entry : m_entries) {
        if (entry.check != nullptr) {
            // A switch is written when it was turned, and only then.
            if (entry.check->isChecked() != switchedOn(entry.initial)) {
                list.push_back({std::string(entry.field.key), valueOf(entry.field.key)});
            }
            continue;
        }
        const std::string value = valueOf(entry.field.key);
        if (value != TrimBlanks(entry.initial)) {
            list.push_back({std::string(entry.field.key), value});
        }
    }
    if (m_forwarding->isChecked() != m_forwardingInitially) {
        list.push_back({std::string(kSids), valueOf(kSids)});
    }
    return list;
}

bool SettingsDialog::save() {
    check();
    if (!saveButton()->isEnabled()) {
        return false;
    }
    const std::vector<ConfChange> list = changes();
    if (list.empty()) {
        accept();
        return true;
    }
    const ConfSaveResult result = SaveConfIniChanges(m_path, list);
    if (!result.saved) {
        m_reason->setText(ToQString("Not saved: " + result.reason));
        return false;
    }
    if (result.written && m_savedHandler) {
        m_savedHandler(result.bytes);
    }
    accept();
    return true;
}

}  // namespace zephyra
