// File, Settings...: the station, its SatNOGS DB forwarding and the live link (a TCP server or a
// serial TNC), edited in conf.ini.
// Each value is checked as it is typed, by the rules of the start-up; saving writes only the
// changed keys, through the line-keeping editor.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/conf_ini_edit.h"

namespace zephyra {

/// A value the dialog offers for a field, with what it is.
struct SettingsChoice {
    std::string value;
    std::string description;  ///< the tooltip of the choice; may be empty
};

/// How a field is edited.
enum class SettingsFieldKind {
    Text,    ///< a line of text
    Choice,  ///< a line of text with a list of values to pick from
    Switch,  ///< a check box: YES when ticked, NO when cleared
};

/// One field of the dialog.
struct SettingsField {
    std::string_view key;
    /// The caption; the reason for a bad value begins with it ("Locator is not …").
    std::string_view label;
    /// Shown while the field is empty: the example or the default.
    std::string_view placeholder;
    /// Shown as dots, and never in a message or a tooltip.
    bool secret = false;
    SettingsFieldKind kind = SettingsFieldKind::Text;
    /// For a choice: the values offered when the dialog opens.
    std::vector<SettingsChoice> (*choices)() = nullptr;
};

/// The serial ports the system offers, for KISS_SERIAL.
std::vector<SettingsChoice> SerialPortChoices();
/// The standard baud rates, for KISS_BAUD.
std::vector<SettingsChoice> BaudRateChoices();

/// The group boxes of the dialog, each with its fields in order.
struct SettingsGroup {
    std::string_view title;
    std::vector<SettingsField> fields;
};

/// The groups and fields, top to bottom. The SIDS switch is a check box of its own, in the
/// SatNOGS group.
const std::vector<SettingsGroup>& SettingsGroups();

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    /// Edits the conf.ini at `confIniPath`, read now. An empty path means there is none, for
    /// `noFileReason`; saving is then refused with it.
    SettingsDialog(std::string confIniPath, std::string noFileReason, QWidget* parent = nullptr);

    /// Called after a save that wrote the file, with the file's new bytes.
    void setSavedHandler(std::function<void(const std::string& bytes)> handler);

    /// Writes the changed values and closes the dialog; true when that happened. A bad value,
    /// or a file that cannot be written, keeps the dialog open with the reason shown. Without a
    /// change nothing is written.
    bool save();

    /// The text of the field of `key` (of a choice too); null for a key the dialog edits
    /// otherwise or not at all.
    QLineEdit* field(std::string_view key) const;
    /// The list of the choice of `key`; null for other keys.
    QComboBox* choiceBox(std::string_view key) const;
    /// The check box of the switch of `key`; null for other keys.
    QCheckBox* switchBox(std::string_view key) const;
    /// SIDS: forward beacons to the SatNOGS DB.
    QCheckBox* forwardingBox() const { return m_forwarding; }
    QPushButton* saveButton() const;
    /// Why the values cannot be saved, or why the last save failed; empty otherwise.
    QLabel* reasonLabel() const { return m_reason; }
    /// What forwarding still lacks while it is switched on.
    QLabel* forwardingNote() const { return m_note; }

private:
    struct Entry {
        SettingsField field;
        QLineEdit* edit = nullptr;   ///< for a text or a choice
        QComboBox* list = nullptr;   ///< for a choice
        QCheckBox* check = nullptr;  ///< for a switch
        std::string initial;         ///< the value in the file when the dialog opened
    };

    void check();
    std::vector<ConfChange> changes() const;
    std::string valueOf(std::string_view key) const;

    std::string m_path;
    std::string m_unreadable;  ///< why the file cannot be edited; empty when it can
    std::vector<Entry> m_entries;
    QCheckBox* m_forwarding = nullptr;
    bool m_forwardingInitially = false;
    QLabel* m_reason = nullptr;
    QLabel* m_note = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    std::function<void(const std::string&)> m_savedHandler;
};

}  // namespace zephyra
