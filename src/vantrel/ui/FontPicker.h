#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

namespace vantrel {

class FontManager;
class LocalizedString;
class ViewRefresh;

// Picks a font by PostScript name: a label ("font" from the text table) and a pull-down at most
// 200 wide whose first row is the system font ("systemDefault") and whose further rows are the
// listed fonts, in list order, as plain text. The choice is an optional name (none: the system
// font). A name that is not listed selects no row and is kept until the operator picks a row.
// Label and first row follow the interface language.
//
// Main thread only. The font list and text table are the shared instances unless given.
class FontPicker : public QWidget {
    Q_OBJECT
public:
    explicit FontPicker(QWidget* parent = nullptr);
    FontPicker(FontManager& fonts, LocalizedString& texts, QWidget* parent = nullptr);

    std::optional<QString> fontName() const { return m_fontName; }
    // Shows the model's value; does not emit fontNameChanged.
    void setFontName(const std::optional<QString>& name);

    // A label that stays as given whatever the interface language.
    void setFixedLabel(const QString& text);

    QLabel* label() const { return m_label; }
    QComboBox* comboBox() const { return m_comboBox; }

    static constexpr int maximumPickerWidth = 200;

signals:
    // The operator picked a row (also the row already chosen).
    void fontNameChanged(const std::optional<QString>& name);

private:
    void refresh();
    void selectCurrentRow();
    void rowActivated(int row);

    FontManager& m_fonts;
    LocalizedString& m_texts;
    QLabel* m_label;
    QComboBox* m_comboBox;
    ViewRefresh* m_refresh;
    QStringList m_listedFonts;
    std::optional<QString> m_fontName;
    std::optional<QString> m_fixedLabel;
};

} // namespace vantrel
