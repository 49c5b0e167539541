#pragma once

#include <QScrollArea>

#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace vantrel {

class LocalizedString;

// One tab's scrolling form: sections in order, each a looked-up header over a rounded group of
// rows. Main thread only; the text table outlives it.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    SettingsForm(LocalizedString& texts, QWidget* parent = nullptr);

    // A new section at the end, headed by the text of `titleKey`; rows go into the returned
    // section widget through addRow().
    QWidget* addSection(const QString& titleKey);
    void addRow(QWidget* section, QWidget* row);
    // Looks every section header up again.
    void relabel();

private:
    LocalizedString& m_texts;
    QVBoxLayout* m_sections;
    std::vector<std::pair<QLabel*, QString>> m_headers;
};

} // namespace vantrel
