/*
 * Lays out one scrolling column of titled groups. addSection() puts a header and an empty frame
 * above a closing stretch, addRow() fills a frame, and relabel() sets the headers again from the
 * keys kept beside them.
 */
#include "SettingsForm.h"

#include "text/LocalizedString.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {

SettingsForm::SettingsForm(LocalizedString& texts, QWidget* parent)
    : QScrollArea(parent)
    , m_texts(texts)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("formContent"));
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(20, 12, 20, 16);
    m_sections->setSpacing(6);
    // Takes up spare height so that the groups stay at the top; addSection() counts on it being
    // the last item.
    m_sections->addStretch(1);
    setWidget(content);
    // The form's background shows through: only the groups are drawn.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
}

QWidget* SettingsForm::addSection(const QString& titleKey)
{
    auto* header = new QLabel(widget());
    header->setTextFormat(Qt::PlainText);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    header->setContentsMargins(4, 8, 0, 0);
    m_headers.emplace_back(header, titleKey);
    header->setText(m_texts.localized(titleKey));

    auto* section = new QFrame(widget());
    section->setObjectName(titleKey);
    // The name selector keeps the border on this frame; a plain QFrame rule would also reach the
    // labels inside, since QLabel is a QFrame.
    section->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: palette(base); "
                       "border: 1px solid palette(midlight); border-radius: 6px; }")
            .arg(titleKey));
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(8);

    // With only the stretch this is 0; after one section the count is 3 and this is 2.
    const int end = m_sections->count() - 1; // before the closing stretch
    m_sections->insertWidget(end, header);
    m_sections->insertWidget(end + 1, section);
    return section;
}

void SettingsForm::addRow(QWidget* section, QWidget* row)
{
    row->setParent(section);
    // The cast holds only for a section made by addSection().
    static_cast<QVBoxLayout*>(section->layout())->addWidget(row);
}

void SettingsForm::relabel()
{
    for (const auto& [label, key] : m_headers)
        label->setText(m_texts.localized(key));
}

} // namespace vantrel
