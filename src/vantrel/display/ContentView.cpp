/*
 * Turns the show model's settings into a column of rows and keeps that column fitted to the
 * window. A model change leads through the ViewRefresh to refresh(), which updates the panels,
 * sets or clears the reminder overlay, picks the rows and ends in placeStack(). Resizes and the
 * stack's own layout requests reach placeStack() as well. The layout itself is the record of which
 * rows are shown: shownRows() reads it back for refresh() and openingSize().
 */
#include "ContentView.h"

#include "NextCuePanel.h"
#include "PlayingCuePanel.h"
#include "TimerPanel.h"
#include "TopBarButtons.h"

#include "cueviews/MicReminderBadges.h"

#include "show/OSCManager.h"

#include "waveform/WaveformStore.h"

#include "ui/ViewRefresh.h"
#include "ui/WindowPin.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {
namespace {

constexpr int topBarHeight = 32;
constexpr int topBarBottomPadding = 8;
constexpr int defaultPadding = 12; // around the NEXT CUE and TIMER panels

} // namespace

ContentView::ContentView(OSCManager& oscManager, QWidget* parent)
    : ContentView(oscManager, WaveformStore::shared(), parent)
{
}

// Members are initialised in their declared order, which this list needs: the stack before its
// layout and the top bar, the top bar before its layout and buttons. The three panels start
// without a parent and get one in wrap().
ContentView::ContentView(OSCManager& oscManager, WaveformStore& store, QWidget* parent)
    : QWidget(parent)
    , m_oscManager(oscManager)
    , m_stack(new QWidget(this))
    , m_stackLayout(new QVBoxLayout(m_stack))
    , m_topBar(new QWidget(m_stack))
    , m_topBarLayout(new QHBoxLayout(m_topBar))
    , m_connectButton(new ConnectButton(oscManager, m_topBar))
    , m_showModeButton(new ShowModeButton(oscManager, m_topBar))
    , m_playing(new PlayingCuePanel(oscManager, store))
    , m_next(new NextCuePanel(oscManager, store))
    , m_timer(new TimerPanel(oscManager))
    , m_reminderOverlay(new MicReminderBadges(oscManager, this))
    , m_refresh(new ViewRefresh(this, [this] { refresh(); }))
{
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    m_stack->setObjectName(QStringLiteral("mainStack"));
    m_stackLayout->setContentsMargins(8, 4, 8, 12);
    m_stackLayout->setSpacing(0);
    m_topBar->setObjectName(QStringLiteral("topBar"));
    // 32 + 8 = 40 in all; the layout's bottom margin takes the 8 back, leaving the buttons 32.
    m_topBar->setFixedHeight(topBarHeight + topBarBottomPadding);
    m_topBarLayout->setContentsMargins(0, 0, 0, topBarBottomPadding);
    m_topBarLayout->setSpacing(8);
    m_topBarLayout->addStretch(1);

    m_playingRow = wrap(m_playing, QMargins(8, 0, 8, 16));
    const QMargins panelPadding(8, defaultPadding, 8, defaultPadding + 20);
    m_nextRow = wrap(m_next, panelPadding);
    m_timerRow = wrap(m_timer, panelPadding);
    // The stack is in no layout of this widget, so nothing else would resize it when a panel's
    // size hint changes; eventFilter() does.
    m_stack->installEventFilter(this);
    m_reminderOverlay->setObjectName(QStringLiteral("micReminderOverlay"));

    m_refresh->observeChanges(oscManager);
    // Must follow the wrap() calls: refresh() reads the three row pointers, which have no value
    // before them.
    refresh();
    applyWindowPin(this);
}

ContentView::~ContentView() = default;

// Puts the panel in a padded row owned by the stack. The row joins the stack's layout only when
// refresh() picks it.
QWidget* ContentView::wrap(QWidget* panel, const QMargins& padding)
{
    auto* row = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(padding);
    layout->setSpacing(10);
    layout->addWidget(panel);
    return row;
}

void ContentView::refresh()
{
    const OSCManager& m = m_oscManager;
    m_connectButton->refresh();
    m_showModeButton->refresh();
    m_playing->refresh();
    m_next->refresh();
    m_timer->refresh();

    // The overlay, unless the reminder shows in its own window (a preview never does).
    const bool ownWindow = m.micReminderSeparateWindow() && !m.micReminderPreviewOnMain();
    // A reminder without numbers clears the overlay, just as a missing start does.
    if (!ownWindow && m.micReminderStart() && !m.micReminderNumbers().empty())
        m_reminderOverlay->setReminder(m.micReminderStart(), m.micReminderNumbers(),
                                       m.micReminderPreviewOnMain());
    else
        m_reminderOverlay->clear();

    // The two buttons move, as the same objects, to wherever the top bar is.
    QBoxLayout* buttonHome = m.showPlayingCue() ? m_playing->buttonRow() : m_topBarLayout;
    if (m_connectButton->parentWidget() != buttonHome->parentWidget()) {
        buttonHome->addWidget(m_connectButton, 0, Qt::AlignVCenter);
        buttonHome->addWidget(m_showModeButton, 0, Qt::AlignVCenter);
        m_connectButton->show();
        m_showModeButton->show();
        m_playing->header()->updateGeometry();
    }

    QList<QWidget*> rows;
    if (!m.showPlayingCue())
        rows << m_topBar;
    QList<QWidget*> cues;
    if (m.showPlayingCue())
        cues << m_playingRow;
    if (m.showNextCue())
        cues << m_nextRow;
    // Swaps the two cue rows; with one or none shown it changes nothing. The top bar and TIMER are
    // outside this list, so they keep their places.
    if (m.swapCuePositions())
        std::reverse(cues.begin(), cues.end());
    rows << cues;
    if (m.showTimer())
        rows << m_timerRow;

    // Rebuilds only when the set or order of rows changes. The list is never empty, as either the
    // top bar or the playing row is in it, so the first call, on an empty layout, always builds.
    if (rows != shownRows()) {
        // takeAt() hands over the layout item, which must be deleted here; the row widget survives
        // as the stack's child.
        while (QLayoutItem* item = m_stackLayout->takeAt(0))
            delete item;
        // A row left out of the layout would otherwise stay visible at its old place.
        for (QWidget* row : {m_topBar, m_playingRow, m_nextRow, m_timerRow})
            row->setVisible(rows.contains(row));
        for (QWidget* row : rows)
            m_stackLayout->addWidget(row);
        // Takes the spare height so the rows stay at the top; it has no widget, so shownRows()
        // skips it.
        m_stackLayout->addStretch(1);
    }
    placeStack();
}

QSize ContentView::openingSize(const QSize& available) const
{
    // Raising the upper bounds keeps std::clamp valid, which needs low ≤ high: with 300 available,
    // the bound is 400 and so is the width.
    const int widest = std::max(available.width(), minimumWidth);
    const int tallest = std::max(available.height(), minimumHeight);
    const int width = std::clamp(m_stackLayout->sizeHint().width(), minimumWidth, widest);
    // Measured at the clamped width, since wrapped names make a narrower stack taller.
    int height = m_stackLayout->hasHeightForWidth() ? m_stackLayout->heightForWidth(width)
                                                    : m_stackLayout->sizeHint().height();
    const QList<QWidget*> rows = shownRows();
    if (rows.contains(m_playingRow))
        height += m_playing->heightToCome();
    if (rows.contains(m_nextRow))
        height += m_next->heightToCome();
    return {width, std::clamp(height, minimumHeight, tallest)};
}

QList<QWidget*> ContentView::shownRows() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < m_stackLayout->count(); ++i)
        if (QWidget* row = m_stackLayout->itemAt(i)->widget())
            rows << row;
    return rows;
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeStack();
    m_reminderOverlay->setGeometry(rect());
    // The overlay and the stack are siblings, so stacking order alone keeps the badges on top.
    m_reminderOverlay->raise();
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stack && event->type() == QEvent::LayoutRequest)
        placeStack();
    // Only watches: the base class's answer lets the stack still handle the event itself.
    return QWidget::eventFilter(watched, event);
}

void ContentView::placeStack()
{
    // The width is the window's: a panel wider than that squeezes rather than running off the
    // right edge, where the times and the buttons are.
    const int width = this->width();
    const int natural = m_stackLayout->hasHeightForWidth() ? m_stackLayout->heightForWidth(width)
                                                           : m_stackLayout->sizeHint().height();
    // In a window 300 high, a stack needing 520 gets 520 and its lower 220 are clipped; in one 700
    // high it gets 700 and the stretch fills the rest.
    const int height = std::max({this->height(), natural, m_stackLayout->minimumSize().height()});
    if (m_stack->geometry() != QRect(0, 0, width, height))
        m_stack->setGeometry(0, 0, width, height);
}

} // namespace vantrel
