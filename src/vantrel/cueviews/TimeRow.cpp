#include "cueviews/TimeRow.h"

#include "cueviews/SettingsFont.h"

#include "ui/ViewRefresh.h"

#include "show/OSCManager.h"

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

void TimeRow::refresh()
{
    const std::optional<TimeRowTexts> texts =
        timeRowTexts(m_model.timeDisplayMode(), m_remaining, m_elapsedShown);
    setHidden(!texts);
    if (!texts)
        return;

    const double size = m_model.elapsedTimeFontSize();
    const QFont font = settingsFont(m_model.elapsedTimeFontName(), size, QFont::Normal,
                                    m_model.elapsedTimeFontDesign());
    for (QLabel* label : {m_elapsed, m_remainingLabel})
        if (label->font() != font) // the model announces every UI tick; relayout only on change
            label->setFont(font);
    m_elapsed->setText(texts->elapsed.value_or(QString()));
    m_elapsed->setHidden(!texts->elapsed);
    m_remainingLabel->setText(texts->remaining.value_or(QString()));
    m_remainingLabel->setHidden(!texts->remaining);

    setFixedHeight(rowHeight(size));
}

int TimeRow::rowHeight(double fontSize)
{
    const double height = std::max(std::isfinite(fontSize) ? fontSize + 6 : 30.0, 30.0);
    return int(std::ceil(std::min(height, 512.0 + 6)));
}

} // namespace vantrel
