/*
 * Shows a cue's elapsed and remaining times as two labels whose shared font shrinks to the row's
 * width. New times from setTimes and changes announced by the model both end in refresh, which
 * derives the texts, visibility, font and height from the stored times and the model's settings.
 * It keeps the configured font in m_font, and fitFont starts from that copy on each refresh or
 * resize, so a row that widens again gets its full size back.
 */
#include "cueviews/TimeRow.h"

#include "cueviews/FontToFit.h"
#include "cueviews/SettingsFont.h"

#include "ui/ViewRefresh.h"

#include "show/OSCManager.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

constexpr int timeRowSpacing = 120;

QLabel* timeRowLabel(double opacity)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The text as the label sizes it, every digit as the font's widest: the size that fits stays
// while the time runs, rather than changing with each tenth.
int labelWidth(const QFont& font, QString text)
{
    const QFontMetrics metrics(font);
    QChar widest = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
            widest = QChar(digit);
    // With 8 as the widest digit, "1:11.1" is measured as "8:88.8", so both give the same width.
    for (QChar& c : text)
        if (c.isDigit())
            c = widest;
    return metrics.boundingRect(QRect(0, 0, 100000, 1000), Qt::AlignLeft | Qt::AlignVCenter, text)
        .width();
}

} // namespace

TimeRow::TimeRow(OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_elapsed(timeRowLabel(0.7))
    , m_remainingLabel(timeRowLabel(0.5))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(timeRowSpacing);
    // A pair centred in the row; a hidden text takes no room and no spacing.
    layout->addStretch(1);
    layout->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    layout->addWidget(m_remainingLabel, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* refresher = new ViewRefresh(this, [this] { refresh(); });
    refresher->observeChanges(m_model);
    refresh();
}

void TimeRow::setTimes(std::optional<double> remaining, double elapsedShown)
{
    m_remaining = remaining;
    m_elapsedShown = elapsedShown;
    refresh();
}

QString TimeRow::elapsedText() const
{
    return m_elapsed->isHidden() ? QString() : m_elapsed->text();
}

QString TimeRow::remainingText() const
{
    return m_remainingLabel->isHidden() ? QString() : m_remainingLabel->text();
}

// The texts and hidden flags must be set before fitFont, which measures only labels that are not
// hidden.
void TimeRow::refresh()
{
    const std::optional<TimeRowTexts> texts =
        timeRowTexts(m_model.timeDisplayMode(), m_remaining, m_elapsedShown);
    setHidden(!texts);
    if (!texts)
        return;

    const double size = m_model.elapsedTimeFontSize();
    m_font = settingsFont(m_model.elapsedTimeFontName(), size, QFont::Normal,
                          m_model.elapsedTimeFontDesign());
    m_elapsed->setText(texts->elapsed.value_or(QString()));
    m_elapsed->setHidden(!texts->elapsed);
    m_remainingLabel->setText(texts->remaining.value_or(QString()));
    m_remainingLabel->setHidden(!texts->remaining);
    fitFont();

    // The height follows the configured size, not the shrunken one, so the row keeps its height
    // while its font is fitted.
    setFixedHeight(rowHeight(size));
}

void TimeRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitFont();
}

void TimeRow::fitFont()
{
    QFont font = m_font;
    const bool both = !m_elapsed->isHidden() && !m_remainingLabel->isHidden();
    if (width() > 0) { // laid out
        // The gap between the labels does not shrink with the font, so it comes off first: a row
        // 800 wide leaves 680 for two texts, or all 800 for one.
        font = fontToFit(font, width() - (both ? timeRowSpacing : 0), [this](const QFont& f) {
            int wide = 0;
            for (const QLabel* label : {m_elapsed, m_remainingLabel})
                if (!label->isHidden())
                    wide += labelWidth(f, label->text());
            return wide;
        });
    }
    for (QLabel* label : {m_elapsed, m_remainingLabel})
        if (label->font() != font) // the model announces every UI tick; relayout only on change
            label->setFont(font);
}

// A size of 48 gives 54 and a size of 20 gives the minimum of 30, as does one that is not finite.
// The cap of 518 matches the 512-point limit that settingsFont puts on the font itself.
int TimeRow::rowHeight(double fontSize)
{
    const double height = std::max(std::isfinite(fontSize) ? fontSize + 6 : 30.0, 30.0);
    return int(std::ceil(std::min(height, 512.0 + 6)));
}

} // namespace vantrel
