// File, Settings...: the station, its SatNOGS DB forwarding and the live link (a TCP server or a
// serial TNC), edited in conf.ini. The groups and fields are the keys of kConfKeys that have a
// group, in its order.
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
#include "config/conf_keys.h"

namespace zephyra {

/// A value the dialog offers for a field, with what it is.
struct SettingsChoice {
    std::string value;
    std::string description;  ///< the tooltip of the choice; may be empty
};

/// The serial ports the system offers, for KISS_SERIAL.
std::vector<SettingsChoice> SerialPortChoices();
/// The standard baud rates, for KISS_BAUD.
std::vector<SettingsChoice> BaudRateChoices();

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
        const ConfKey* key = nullptr;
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
    std::string_view m_forwardingKey;  ///< SIDS, edited by m_forwarding
    bool m_forwardingInitially = false;
    QLabel* m_reason = nullptr;
    QLabel* m_note = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    std::function<void(const std::string&)> m_savedHandler;
};

}  // namespace zephyra
