// The settings dialog.
#include "window/settings_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "config/conf_ini.h"
#include "config/conf_keys.h"
#include "config/startup_settings.h"
#include "config/station_settings.h"
#include "core/text.h"
#include "sources/qt/serial_link.h"
#include "window/qt_helpers.h"

namespace zephyra {

namespace {

// Background colours for a field: pink when ConfKeyProblem rejects its value, white when it
// accepts it. check() sets them on the field's Base palette role.
const QColor kBadValue(255, 220, 220);
const QColor kGoodValue(255, 255, 255);
// Text colours: dark red for the reason that blocks saving, grey for the note on what forwarding
// lacks.
const QColor kReasonText(192, 0, 0);
const QColor kNoteText(96, 96, 96);

/// Whether a switch's value in the file means ticked.
bool switchedOn(std::string_view value) {
    // Blanks around the value and the letter case are ignored, so " yes " and "Yes" both count as
    // ticked. Anything else, including the "" of a key missing from the file, counts as not
    // ticked.
    return UpperAscii(TrimBlanks(value)) == "YES";
}

}  // namespace

// Each port AvailableSerialPorts reports becomes one choice. The value is the port's path and the
// tooltip is its description, both moved out of the port entry.
std::vector<SettingsChoice> SerialPortChoices() {
    std::vector<SettingsChoice> choices;
    for (SerialPortChoice& port : AvailableSerialPorts()) {
        choices.push_back({std::move(port.path), std::move(port.description)});
    }
    return choices;
}

// Gives one choice per rate of kStandardBaudRates, in that order, written in decimal and with no
// tooltip.
std::vector<SettingsChoice> BaudRateChoices() {
    std::vector<SettingsChoice> choices;
    for (const std::uint32_t rate : kStandardBaudRates) {
        choices.push_back({DecimalText(rate), {}});
    }
    return choices;
}

// Reads conf.ini once and builds one group box per kConfDialogGroups entry, holding that group's
// keys in kConfKeys order. It then wires every text field to check() and runs check() once, so the
// colours, the reason and the Save button are right before the dialog shows.
SettingsDialog::SettingsDialog(std::string confIniPath, std::string noFileReason, QWidget* parent)
    : QDialog(parent), m_path(std::move(confIniPath)) {
    setWindowTitle("Settings");
    setObjectName("SettingsDialog");

    std::string bytes;
    // check() starts from m_unreadable, so this reason keeps Save disabled for the dialog's whole
    // life.
    if (m_path.empty()) {
        m_unreadable =
            "Settings cannot be saved: " +
            (noFileReason.empty() ? std::string("there is no folder for conf.ini") : noFileReason);
    } else {
        ConfIniText text = ReadConfIniFile(m_path);
        // A failed read with an empty reason leaves both m_unreadable and bytes empty. Every field
        // then starts blank, and saving stays allowed.
        if (text.bytes) {
            bytes = std::move(*text.bytes);
        } else if (!text.reason.empty()) {
            m_unreadable = "Settings cannot be saved: " + text.reason;
        }
    }

    auto* layout = new QVBoxLayout(this);
    for (const ConfGroup group : kConfDialogGroups) {
        auto* box = new QGroupBox(ToQString(ConfGroupTitle(group)), this);
        auto* form = new QFormLayout(box);
        for (const ConfKey& key : kConfKeys) {
            if (key.group != group) {
                continue;
            }
            const QString name = ToQString(key.name);
            if (key.editor == ConfEditor::ForwardingSwitch) {
                m_forwarding = new QCheckBox(ToQString(key.caption), box);
                m_forwarding->setObjectName(name);
                m_forwarding->setToolTip(name);
                m_forwardingKey = key.name;
                m_forwardingInitially =
                    UpperAscii(ConfIniValue(bytes, key.name).value_or("")) == "YES";
                m_forwarding->setChecked(m_forwardingInitially);
                form->addRow(m_forwarding);
                continue;
            }
            Entry entry;
            entry.key = &key;
            // A key missing from the file starts as "", so its field is blank and shows its
            // placeholder.
            entry.initial = ConfIniValue(bytes, key.name).value_or("");
            if (key.editor == ConfEditor::Switch) {
                entry.check = new QCheckBox(ToQString(key.caption), box);
                entry.check->setObjectName(name);
                entry.check->setToolTip(name);
                // A switch has no line edit, so check() skips it: it is never coloured or
                // validated.
                entry.check->setChecked(switchedOn(entry.initial));
                form->addRow(entry.check);
                m_entries.push_back(std::move(entry));
                continue;
            }
            QWidget* editor = nullptr;
            if (key.editor == ConfEditor::SerialPorts || key.editor == ConfEditor::BaudRates) {
                // Any value may be typed; the list offers the likely ones.
                entry.list = new QComboBox(box);
                entry.list->setEditable(true);
                // NoInsert keeps typed text out of the list, and removing the completer stops
                // typing from being completed from the choices.
                entry.list->setInsertPolicy(QComboBox::NoInsert);
                entry.list->setCompleter(nullptr);
                const std::vector<SettingsChoice> choices =
                    key.editor == ConfEditor::SerialPorts ? SerialPortChoices() : BaudRateChoices();
                for (const SettingsChoice& choice : choices) {
                    entry.list->addItem(ToQString(choice.value));
                    if (!choice.description.empty()) {
                        // The item just added is the last one, at count() - 1.
                        entry.list->setItemData(entry.list->count() - 1,
                                                ToQString(choice.description), Qt::ToolTipRole);
                    }
                }
                entry.list->setObjectName(name);
                // The combo box's own line edit becomes entry.edit. Validation, valueOf and
                // field() therefore treat a choice exactly like a text field.
                entry.edit = entry.list->lineEdit();
                editor = entry.list;
            } else {
                entry.edit = new QLineEdit(box);
                editor = entry.edit;
            }
            entry.edit->setObjectName(name);
            entry.edit->setPlaceholderText(ToQString(key.placeholder));
            if (key.secret) {
                // Password echo hides a secret on screen. check() also never quotes a value in the
                // reason or the tooltip.
                entry.edit->setEchoMode(QLineEdit::Password);
            }
            entry.edit->setText(ToQString(entry.initial));
            auto* label = new QLabel(ToQString(key.caption), box);
            label->setToolTip(name);
            // The buddy is the combo box for a choice and the line edit otherwise, so the label's
            // mnemonic focuses the whole editor.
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
    // Only clicked is connected, not the box's accepted, so the dialog closes with Save only
    // through save()'s accept(). Cancel's rejected closes it directly.
    connect(saveButton(), &QPushButton::clicked, this, [this] { save(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
    // Every change of a value checks them all again.
    for (const Entry& entry : m_entries) {
        if (entry.edit != nullptr) {
            // Switches are not connected, since check() never validates them.
            connect(entry.edit, &QLineEdit::textChanged, this, [this] { check(); });
        }
    }
    // The forwarding switch reruns check() because it shows or clears the forwarding note.
    connect(m_forwarding, &QCheckBox::toggled, this, [this] { check(); });
    check();
}

void SettingsDialog::setSavedHandler(std::function<void(const std::string& bytes)> handler) {
    m_savedHandler = std::move(handler);
}

// A linear search over m_entries. A switch's entry has no edit, so its key gives null, and the
// forwarding key is not in m_entries at all.
QLineEdit* SettingsDialog::field(std::string_view key) const {
    for (const Entry& entry : m_entries) {
        if (entry.key->name == key) {
            return entry.edit;
        }
    }
    return nullptr;
}

QComboBox* SettingsDialog::choiceBox(std::string_view key) const {
    for (const Entry& entry : m_entries) {
        if (entry.key->name == key) {
            return entry.list;
        }
    }
    return nullptr;
}

QCheckBox* SettingsDialog::switchBox(std::string_view key) const {
    for (const Entry& entry : m_entries) {
        if (entry.key->name == key) {
            return entry.check;
        }
    }
    return nullptr;
}

QPushButton* SettingsDialog::saveButton() const {
    return m_buttons->button(QDialogButtonBox::Save);
}

// The forwarding key is tested first because it has no entry. Switches read as "YES" or "NO", text
// is trimmed (" 4800 " gives "4800"), and an unknown key gives "".
std::string SettingsDialog::valueOf(std::string_view key) const {
    if (key == m_forwardingKey) {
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
        const std::string_view name = entry.key->name;
        const std::string problem(ConfKeyProblem(*entry.key, valueOf(name)));
        // Each field gets its own colour and tooltip, so every bad field is marked even though
        // only the first is named in the reason.
        SetPaletteColour(*entry.edit, QPalette::Base, problem.empty() ? kGoodValue : kBadValue);
        entry.edit->setToolTip(
            ToQString(problem.empty() ? std::string(name) : std::string(name) + " " + problem));
        if (reason.empty() && !problem.empty()) {
            reason = std::string(name) + " " + problem;
        }
    }
    m_reason->setText(ToQString(reason));
    // save() reads this enabled state as "all values are good".
    saveButton()->setEnabled(reason.empty());

    std::string note;
    if (m_forwarding->isChecked()) {
        ForwardingKeys keys;
        for (const ConfKey& key : kConfKeys) {
            if (key.forwardingKey != nullptr) {
                // Each key with a forwardingKey member pointer fills that member of ForwardingKeys
                // with its current dialog value. The note therefore reflects unsaved edits.
                keys.*key.forwardingKey = valueOf(key.name);
            }
        }
        const ForwardingSettings settings = MakeForwardingSettings(keys);
        for (std::size_t i = 0; i < settings.missing.size(); ++i) {
            // For example, missing {X, Y} gives "Nothing is forwarded until these are set: X, Y".
            note += i == 0 ? "Nothing is forwarded until these are set: " : ", ";
            note += settings.missing[i];
        }
    }
    m_note->setText(ToQString(note));
}

// The keys come in m_entries order, with the forwarding switch last.
std::vector<ConfChange> SettingsDialog::changes() const {
    std::vector<ConfChange> list;
    for (const Entry& entry : m_entries) {
        if (entry.check != nullptr) {
            // A switch is written when it was turned, and only then.
            if (entry.check->isChecked() != switchedOn(entry.initial)) {
                list.push_back({std::string(entry.key->name), valueOf(entry.key->name)});
            }
            continue;
        }
        const std::string value = valueOf(entry.key->name);
        // Both sides are compared trimmed, so a file value " 9600" left as "9600" is not a change.
        if (value != TrimBlanks(entry.initial)) {
            list.push_back({std::string(entry.key->name), value});
        }
    }
    if (m_forwarding->isChecked() != m_forwardingInitially) {
        list.push_back({std::string(m_forwardingKey), valueOf(m_forwardingKey)});
    }
    return list;
}

bool SettingsDialog::save() {
    // check() runs first so the Save button's state matches the current values even when save() is
    // called directly rather than by the button.
    check();
    if (!saveButton()->isEnabled()) {
        return false;
    }
    const std::vector<ConfChange> list = changes();
    // With nothing changed, the dialog closes without touching the file or calling the handler.
    if (list.empty()) {
        accept();
        return true;
    }
    const ConfSaveResult result = SaveConfIniChanges(m_path, list);
    if (!result.saved) {
        // This replaces the check reason. The dialog stays open and Save stays enabled, so the
        // user can try again.
        m_reason->setText(ToQString("Not saved: " + result.reason));
        return false;
    }
    // A save that reported no write does not call the handler.
    if (result.written && m_savedHandler) {
        m_savedHandler(result.bytes);
    }
    accept();
    return true;
}

}  // namespace zephyra
