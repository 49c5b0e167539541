/*
 * Keeps a label and a combo box in step with a font list, a text table and one optional font name.
 * Changes in the list or the table go through m_refresh to refresh(), which updates the texts and
 * rows and then selects again. m_fontName holds the choice and the selected row is derived from
 * it, so rebuilding the rows loses nothing. A picked row takes the other path, through
 * rowActivated() to fontNameChanged.
 */
#include "FontPicker.h"

#include "ViewRefresh.h"

#include "text/FontManager.h"
#include "text/LocalizedString.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace vantrel {
namespace {

constexpr int systemDefaultRow = 0;

} // namespace

FontPicker::FontPicker(QWidget* parent)
    : FontPicker(FontManager::shared(), LocalizedString::shared(), parent)
{
}

FontPicker::FontPicker(FontManager& fonts, LocalizedString& texts, QWidget* parent)
    : QWidget(parent),
      m_fonts(fonts),
      m_texts(texts),
      m_label(new QLabel(this)),
      m_comboBox(new QComboBox(this)),
      m_refresh(new ViewRefresh(this, [this] { refresh(); }))
{
    m_label->setTextFormat(Qt::PlainText);
    m_comboBox->setMaximumWidth(maximumPickerWidth);
    // Long font names must not widen the picker beyond its limit.
    m_comboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_comboBox->setMinimumContentsLength(12);
    m_label->setBuddy(m_comboBox);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addWidget(m_comboBox, 1);

    // activated comes from the user's picks and not from setCurrentIndex, so selecting a row in
    // code emits no fontNameChanged.
    connect(m_comboBox, &QComboBox::activated, this, &FontPicker::rowActivated);
    m_refresh->observe(m_fonts);
    m_refresh->observe(m_texts);
    m_refresh->refreshNow();
}

void FontPicker::setFontName(const std::optional<QString>& name)
{
    m_fontName = name;
    selectCurrentRow();
}

void FontPicker::setFixedLabel(const QString& text)
{
    m_fixedLabel = text;
    m_label->setText(text);
}

void FontPicker::refresh()
{
    m_label->setText(m_fixedLabel.value_or(m_texts.localized(QStringLiteral("font"))));
    const QString systemDefault = m_texts.localized(QStringLiteral("systemDefault"));
    // Row 0 is added once and then renamed in place, so the row arithmetic can count on it.
    if (m_comboBox->count() == 0)
        m_comboBox->addItem(systemDefault);
    else
        m_comboBox->setItemText(systemDefaultRow, systemDefault);

    const QStringList& fonts = m_fonts.availableFonts.get();
    if (fonts != m_listedFonts) {
        m_listedFonts = fonts;
        // Removing from the end down to one row spares row 0.
        while (m_comboBox->count() > 1)
            m_comboBox->removeItem(m_comboBox->count() - 1);
        for (const QString& name : fonts)
            m_comboBox->addItem(name, name);
    }
    selectCurrentRow();
}

void FontPicker::selectCurrentRow()
{
    int row = systemDefaultRow;
    if (m_fontName) {
        const auto index = m_listedFonts.indexOf(*m_fontName);
        // List index 0 sits in row 1, so index 2 gives row 3; an unlisted name gives -1, which
        // clears the selection.
        row = index < 0 ? -1 : int(index) + 1;
    }
    m_comboBox->setCurrentIndex(row);
}

void FontPicker::rowActivated(int row)
{
    if (row < 0)
        return;
    m_fontName = row == systemDefaultRow ? std::nullopt
                                         : std::optional<QString>(m_comboBox->itemData(row).toString());
    emit fontNameChanged(m_fontName);
}

} // namespace vantrel
