/*
 * Prepares, loads and paints the waveform lane. waveformLaneContent turns rows into pairs and a
 * load key; setContent stores them and starts a wait when the key changes on a visible lane.
 * startLoad asks the store to preload, then runPass reschedules itself until the files are cached
 * or the deadline passes, and showBars lets the bars appear. Painting goes through a cached
 * pixmap, which redraw() drops and which is also rebuilt when the size or the store's cache
 * revision changes. Any change to the content or to m_ready must therefore be followed by
 * redraw().
 */
#include "WaveformStripHost.h"

#include "timeline/CueMatching.h"
#include "timeline/TimelineRows.h"

#include "waveform/WaveformStore.h"

#include "cueviews/DrawingRules.h"

#include "shared/NotificationCenter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

WaveformLaneContent waveformLaneContent(const ShowSnapshot& show,
                                        const std::vector<TimelineRow>& rows)
{
    WaveformLaneContent content;
    content.span = std::max(0.01, totalSpan(rows));
    QStringList paths;
    // Built at every layout pass: room for every row at once rather than copies on growth.
    paths.reserve(qsizetype(rows.size()));
    content.pairs.reserve(rows.size());
    for (const TimelineRow& row : rows) {
        if (std::optional<QString> path = waveformFilePath(show, row)) {
            paths.append(*path);
            content.pairs.push_back({row, std::move(*path)});
        }
    }
    // The key holds paths alone, so rows that move or change length keep it and cause a redraw but
    // no new wait. A file used by two rows appears twice.
    content.loadKey = paths.join(u'\n');
    return content;
}

void drawWaveformLane(QPainter& painter, QSizeF size, const WaveformLaneContent& content,
                      bool ready, WaveformStore& store)
{
    const double width = drawing::boundedCoordinate(size.width());
    const double height = drawing::boundedCoordinate(size.height());
    const double scale = width / std::max(0.01, content.span);
    const double midY = height / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, midY, width, 1), QColor::fromRgbF(1, 1, 1, 0.16f));
    if (ready) {
        const QColor bar = QColor::fromRgbF(1, 1, 1, 0.45f * 0.9f);
        const double amplitude = height - 10;
        for (const WaveformLanePair& pair : content.pairs) {
            const WaveformCacheEntryPtr entry = store.waveformLookup(pair.path);
            if (!entry || entry->left.empty())
                continue;
            const std::vector<float>& left = entry->left;
            const double n = double(left.size());
            // A row without a positive span is drawn over its layout span instead.
            const double seconds = pair.row.span > 0 ? pair.row.span : pair.row.layoutSpan;
            const double rowX = pair.row.start * scale;
            // At least one pixel wide, so very short rows stay visible and the division by
            // rowWidth below is never by zero.
            const double rowWidth = std::max(1.0, seconds * scale);
            const double lo = std::max(rowX, 0.0);
            const double hi = std::min(rowX + rowWidth, width);
            if (!(lo < hi))
                continue;
            // lo and hi lie within 0 … width, so the columns are few and their numbers small.
            for (int x = int(lo); x <= int(hi); ++x) {
                // Maps the column to a sample: with rowX 100, rowWidth 50 and 101 samples, x = 125
                // gives 25 / 50 * 100 = 50. When rowX is 10.6 the loop starts at x = 10, left of
                // the row, and the negative result is clamped to sample 0.
                const double at = std::floor((x - rowX) / rowWidth * (n - 1));
                const qint64 index = std::clamp<qint64>(drawing::saturatingCast<qint64>(at), 0,
                                                        qint64(left.size()) - 1);
                const double value = drawing::bounded(left[std::size_t(index)], 0, 1, 0);
                // In a lane 50 high the amplitude is 40, so a value of 0.5 gives a bar of 20, from
                // 15 to 35. Silence still draws one unit, as does a lane under 10 high, where the
                // amplitude is negative.
                const double barHeight = std::max(1.0, value * amplitude);
                painter.fillRect(QRectF(x, midY - barHeight / 2, 1, barHeight), bar);
            }
        }
    }
    painter.restore();
}

WaveformStripHost::WaveformStripHost(Scheduler& scheduler, WaveformStore& store, QWidget* parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
    , m_store(store)
{
    setObjectName(QStringLiteral("waveformLane"));
    // Qt then does not clear the background first, so paintEvent must cover the whole widget; the
    // pixmap's black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_storedObserver = m_store.notifications().addObserver(
        QString::fromLatin1(WaveformStore::kRemoteWaveformStored),
        [this](const Notification&) { handleWaveformStored(); });
}

WaveformStripHost::~WaveformStripHost()
{
    // The observer's callback captures `this`, so it is released before the rest is torn down.
    m_storedObserver.reset();
    stopLoad();
}

void WaveformStripHost::setContent(WaveformLaneContent content)
{
    if (content == m_content)
        return;
    // Compared before the move below replaces the old key.
    const bool newKey = content.loadKey != m_content.loadKey;
    m_content = std::move(content);
    if (newKey) {
        m_paths = m_content.loadKey.split(u'\n', Qt::SkipEmptyParts);
        // A hidden lane just keeps the new paths; showEvent starts the wait for them.
        if (isVisible())
            startLoad();
    }
    redraw();
}

void WaveformStripHost::showEvent(QShowEvent*)
{
    startLoad();
}

void WaveformStripHost::hideEvent(QHideEvent*)
{
    stopLoad();
}

void WaveformStripHost::stopLoad()
{
    // A pass carries the generation it was scheduled with, so one that still arrives after this
    // returns at once in runPass. Clearing the handle makes isWaiting() false.
    ++m_generation;
    m_nextPass.reset();
}

void WaveformStripHost::startLoad()
{
    stopLoad();
    m_ready = false;
    redraw();
    if (m_paths.isEmpty()) {
        // With no files there is nothing to wait for: the lane is ready at once and its revision
        // stays as it was.
        showBars(false);
        return;
    }
    m_store.preloadWaveforms(m_paths);
    m_deadline = m_scheduler.clock().now() + waitLimit;
    m_lookedUpRevision.reset();
    runPass(m_generation);
}

void WaveformStripHost::runPass(std::uint64_t generation)
{
    if (generation != m_generation)
        return;
    m_nextPass.reset();
    // A lookup over a cache that did not change since the last one finds what that one found:
    // the paths it left uncached are only noted again, so a waiting lane of thousands of files
    // reads no file between the store's changes. (Its own lookups may add keys: the revision is
    // read before them, and the pass after looks once more.)
    const std::uint64_t revision = m_store.cacheRevision();
    if (!m_lookedUpRevision || *m_lookedUpRevision != revision) {
        m_lookedUpRevision = revision;
        m_uncached = m_store.noteUncachedWaveforms(m_paths);
    } else {
        m_store.noteNeededAgain(m_uncached);
    }
    // At the deadline the bars appear for whichever files are cached; drawWaveformLane skips the
    // others.
    if (m_uncached.isEmpty() || m_scheduler.clock().now() >= m_deadline) {
        showBars(true);
        return;
    }
    m_nextPass =
        m_scheduler.schedule(toDuration(passInterval), [this, generation] { runPass(generation); });
}

void WaveformStripHost::showBars(bool raiseRevision)
{
    m_ready = true;
    if (raiseRevision)
        ++m_revision;
    redraw();
}

void WaveformStripHost::handleWaveformStored()
{
    // The observer lives as long as the widget, so this can make a hidden lane ready too; showing
    // it again resets that in startLoad.
    if (m_store.allWaveformsCached(m_paths))
        showBars(true);
}

void WaveformStripHost::redraw()
{
    m_drawing = QPixmap();
    update();
}

void WaveformStripHost::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels: 400 x 50 at ratio 2 becomes 800 x 100. Setting the
    // ratio on it lets the lane be drawn in widget coordinates, and moving to a screen with
    // another ratio changes the size and forces a new drawing.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const std::uint64_t cacheRevision = m_store.cacheRevision();
    if (m_drawing.isNull() || m_drawing.size() != pixels || cacheRevision != m_drawnCacheRevision) {
        // The revision is read before drawing, so a waveform cached meanwhile draws next time.
        m_drawnCacheRevision = cacheRevision;
        m_drawing = QPixmap(pixels);
        m_drawing.setDevicePixelRatio(ratio);
        m_drawing.fill(Qt::black);
        QPainter canvas(&m_drawing);
        drawWaveformLane(canvas, size(), m_content, m_ready, m_store);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_drawing);
}

} // namespace vantrel
