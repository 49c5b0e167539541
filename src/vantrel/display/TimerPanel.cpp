/*
 * Shows the model's stopwatch beside a wall clock and offers the buttons that fit the stopwatch's
 * state. The two values are driven differently: refresh() pulls the stopwatch, the fonts and the
 * button visibility from the model and has to be called when those change, while the clock is
 * rewritten by a repeating scheduler task that showEvent creates and hideEvent drops. A press only
 * calls the model, so the panel shows its effect at the next refresh().
 */
#include "TimerPanel.h"

#include "cueviews/SettingsFont.h"

#include "show/OSCManager.h"
#include "show/cues/CueText.h"

#include "ui/FontSize.h"

#include "shared/Colors.h"
#include "shared/Scheduler.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {
namespace {

// A timer may fire a little before the second it was set for (coarse timers); the tick shows
// that second all the same.
constexpr std::chrono::milliseconds tickTolerance{250};

QColor whiteAt(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // QLabel draws plain text in the WindowText role, so changing that role alone leaves the rest
    // of the palette as it was.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(14, QFont::Medium));
    label->setAlignment(Qt::AlignCenter);
    setTextColor(label, whiteAt(0.7));
    return label;
}

} // namespace

ValueBox::ValueBox(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(10 + 2, 4 + 2, 10 + 2, 4 + 2); // padding, then the outline
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTextColor(this, Qt::white);
}

void ValueBox::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    QPen pen(whiteAt(0.5), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // The 2-point pen straddles the rectangle's edge by 1 on each side, so an inset of 1 keeps the
    // whole stroke inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

TimerPanel::TimerPanel(OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_title(new QLabel(QStringLiteral("TIMER"), this))
    , m_stopwatch(new ValueBox(this))
    , m_clock(new ValueBox(this))
{
    setObjectName(QStringLiteral("timerPanel"));
    m_title->setAlignment(Qt::AlignCenter);
    setTextColor(m_title, Qt::white);

    m_start = makeButton(QStringLiteral("START"), standardColor(StandardColor::Green));
    m_stop = makeButton(QStringLiteral("STOP"), standardColor(StandardColor::Red));
    m_reset = makeButton(QStringLiteral("RESET"), standardColor(StandardColor::Orange));
    connect(m_start, &QPushButton::clicked, this, [this] { m_model.startTimer(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model.pauseTimer(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_model.resetTimer(); });

    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    const auto addColumn = [&](const QString& name, ValueBox* box) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(caption(name, this));
        column->addWidget(box);
        columns->addLayout(column, 1);
    };
    addColumn(QStringLiteral("TIMER"), m_stopwatch);
    addColumn(QStringLiteral("CURRENT TIME"), m_clock);

    // The buttons fill the left half, under the stopwatch; the right half stays empty.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_reset);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(0);
    buttonRow->addLayout(buttons, 1);
    buttonRow->addStretch(1);

    auto* body = new QVBoxLayout;
    body->setSpacing(16);
    body->addLayout(columns);
    body->addLayout(buttonRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_title);
    layout->addLayout(body);

    // Gives the clock a text before the first show, so the layout can size its box before the tick
    // exists.
    m_clock->setText(clockText());
    refresh();
}

// Defined here because m_tick is a unique_ptr to a type the header only declares, and deleting it
// needs the complete type.
TimerPanel::~TimerPanel() = default;

QPushButton* TimerPanel::makeButton(const QString& text, const QColor& color)
{
    auto* button = new QPushButton(text, this);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(systemFont(18, QFont::DemiBold));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // HexRgb writes the colour as #rrggbb, which a style sheet can parse, and drops any alpha. The
    // zero side padding leaves the button's width to the layout.
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                         " border-radius: 8px; padding: 8px 0px; }")
                              .arg(color.name(QColor::HexRgb)));
    return button;
}

void TimerPanel::refresh()
{
    m_title->setFont(settingsFont(m_model.nextCueTitleFontName(), m_model.nextCueTitleFontSize(),
                                  QFont::DemiBold, FontDesign::defaultDesign));
    const QFont valueFont =
        settingsFont(m_model.elapsedTimeFontName(), m_model.elapsedTimeFontSize(), QFont::DemiBold,
                     m_model.elapsedTimeFontDesign());
    m_stopwatch->setFont(valueFont);
    m_clock->setFont(valueFont);
    m_stopwatch->setText(formatStopwatch(m_model.timerElapsedTime()));

    const bool running = m_model.isTimerRunning();
    // Stopped at 0 is idle and shows START alone; stopped at 12.5 is paused, so RESET joins it. A
    // stopwatch that has just started is not idle even at 0, so STOP shows alone.
    const bool idle = !running && m_model.timerElapsedTime() == 0;
    m_start->setVisible(!running);
    m_stop->setVisible(running);
    m_reset->setVisible(!running && !idle);
}

QString TimerPanel::clockText(std::chrono::milliseconds ahead) const
{
    // The offset is added before the time is cut to whole seconds: 12:00:04.900 with 250 ms ahead
    // reads 12:00:05.
    const QDateTime wall = m_model.scheduler().clock().wallNow().addMSecs(ahead.count());
    return QLocale::c().toString(wall.toLocalTime(), QStringLiteral("HH:mm:ss"));
}

void TimerPanel::showEvent(QShowEvent*)
{
    // The text can be old from the last time the panel was shown, so it is renewed at once instead
    // of at the first tick.
    m_clock->setText(clockText());
    const QDateTime wall = m_model.scheduler().clock().wallNow();
    // At 300 ms past the second the first tick is due in 700 ms; exactly on the second it is due
    // in 1000. The delay stays within 1 to 1000 ms and is never zero.
    const auto untilSecond = std::chrono::milliseconds(1000 - wall.time().msec());
    m_tick = m_model.scheduler().schedule(
        toDuration(untilSecond), [this] { m_clock->setText(clockText(tickTolerance)); },
        toDuration(std::chrono::seconds(1)));
}

void TimerPanel::hideEvent(QHideEvent*)
{
    // Each showEvent makes a new task and aligns it again, so nothing of the old timing has to be
    // kept.
    m_tick.reset();
}

} // namespace vantrel
