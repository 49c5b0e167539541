#pragma once

#include <QWidget>

class QLabel;

namespace vantrel {

class LocalizedString;
struct SettingDescriptor;
struct ShowSettings;

// A label in the platform's secondary colour.
void makeSecondary(QLabel* label);
// A horizontal row: the label, a flexible space, the control.
QWidget* labelledRow(QLabel* label, QWidget* control, QWidget* parent);

// One row of the settings window generated from a settings-table row: its label is the row's
// label key, its shape follows the setting's kind and its control, named after the setting's
// key, writes the setting through the table (SettingDescriptor::assign). Showing a value never
// writes it. Main thread only; the settings and the text table outlive it.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    // The row for `setting`, or null for a kind the window does not generate (texts, ports,
    // languages and choices have rows of their own).
    static SettingRow* create(const SettingDescriptor& setting, ShowSettings& settings,
                              LocalizedString& texts, QWidget* parent = nullptr);

    const SettingDescriptor& setting() const { return m_setting; }
    // Shows the setting's current value; writes nothing.
    virtual void sync() = 0;
    // Looks the label (and any value text) up again.
    virtual void relabel();

protected:
    SettingRow(const SettingDescriptor& setting, ShowSettings& settings, LocalizedString& texts,
               QWidget* parent);

    const SettingDescriptor& m_setting;
    ShowSettings& m_settings;
    LocalizedString& m_texts;
    QLabel* m_label = nullptr; // null where the control carries the label
};

} // namespace vantrel
