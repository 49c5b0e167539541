/*
 * Shows a file's waveform as one or two channel bitmaps below a time ruler, with a playhead and a
 * frame. Samples come straight from the store's cache or through startWaveformLoad, which loads on
 * a pool thread and returns to the main thread in finishLoad; m_currentLoadID decides whether that
 * result still counts. New samples take three steps: adopt copies them, refreshPathCaches passes
 * them to the bitmap caches, and relayout fits the fixed height. paintEvent draws from those
 * caches, while setElapsedTime repaints just the playhead's surroundings.
 */
#include "cueviews/AudioWaveformView.h"

#include "cueviews/DrawingRules.h"

#include "waveform/PathVariants.h"
#include "waveform/WaveformLoadError.h"

#include "shared/NotificationCenter.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Shared by the views and created on first use. Being separate from Qt's global pool, it lets
// waitForLoads wait for waveform loads alone.
QThreadPool& loadPool()
{
    static QThreadPool pool;
    return pool;
}

constexpr double playheadWidth = 2;
constexpr double frameWidth = 2;
constexpr double stereoSpacing = 4;
constexpr double minimumChannelHeight = 12;

} // namespace

AudioWaveformView::AudioWaveformView(const WaveformViewOptions& options, WaveformStore& store,
                                     QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_options(options)
    , m_loadContext(new QObject(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A cached file is laid out at full size from the first frame.
    if (hasPath())
        if (const WaveformCacheEntryPtr entry = m_store.waveformCacheGet(*m_options.filePath)) {
            // The bitmap caches stay unfilled here; showEvent fills them before the view is
            // painted on screen.
            adopt(*entry);
            record(m_options.filePath);
        }
    m_storedObserver = m_store.notifications().addObserver(
        QString::fromLatin1(WaveformStore::kRemoteWaveformStored),
        [this](const Notification& notification) { handleWaveformStored(notification); });
    relayout();
}

AudioWaveformView::~AudioWaveformView() = default;

// Waits for the pool's part of the work. The results are then still queued for the main thread and
// arrive once its event loop runs. Loads handed to m_loadRunner are not covered.
void AudioWaveformView::waitForLoads()
{
    loadPool().waitForDone();
}

void AudioWaveformView::setOptions(const WaveformViewOptions& options)
{
    if (options == m_options)
        return;
    // The new options must be in place before the calls below, since record and relayout read
    // m_options.
    const WaveformViewOptions old = std::exchange(m_options, options);
    if (old.filePath != options.filePath) {
        if (options.filePath != m_lastLoadedPath)
            startWaveformLoad(options.filePath);
        else // back to what the view holds: a load for the file it left must not land
            m_currentLoadID = QUuid::createUuid();
    }
    if (old.height != options.height || old.monoOnly != options.monoOnly)
        relayout();
    update();
}

// playheadColumns works from m_options, so the old rectangle has to be taken before the time is
// replaced. A step too small to reach other pixels gives equal rectangles and repaints nothing.
void AudioWaveformView::setElapsedTime(double seconds)
{
    if (seconds == m_options.elapsedTime)
        return;
    // Only the old and the new playhead columns are drawn again; the bitmaps stay.
    const QRect before = playheadColumns();
    m_options.elapsedTime = seconds;
    const QRect after = playheadColumns();
    if (before != after) {
        if (!before.isEmpty())
            update(before);
        if (!after.isEmpty())
            update(after);
    }
}

// The trimmed part as fractions of the file: start 50 and end 150 in 200 seconds give 0.25 and
// 0.75. A missing or zero end means the end of the file, and an unknown duration gives the whole
// range. An end before the start yields an empty range at the start, never a reversed one.
std::pair<double, double> AudioWaveformView::trimFractions() const
{
    if (!(m_audioDuration > 0))
        return {0, 1};
    const double start =
        drawing::bounded(m_options.startTime.value_or(0) / m_audioDuration, 0, 1, 0);
    const double end =
        m_options.endTime && *m_options.endTime > 0 ? *m_options.endTime : m_audioDuration;
    const double endFraction = drawing::bounded(end / m_audioDuration, 0, 1, 1);
    return {start, std::max(start, endFraction)};
}

// Distance of the playhead from the left edge, or -1 for none. Elapsed time counts from the trim
// start: start 50 plus elapsed 25 in 200 seconds is 0.375, which is 150 points in a width of 400.
double AudioWaveformView::playheadOffset(double width) const
{
    if (!m_options.showsPlayhead || !(m_audioDuration > 0) || !m_options.startTime)
        return -1;
    const double position = (*m_options.startTime + m_options.elapsedTime) / m_audioDuration;
    return width * drawing::bounded(position, 0, 1, 0);
}

// Has to follow a change of the samples, because painting reads these caches and not the vectors.
void AudioWaveformView::refreshPathCaches()
{
    m_leftPathCache.setValues(m_left);
    m_rightPathCache.setValues(m_right);
    // The merge reads one right value for each left one, so the sizes must be equal. The louder
    // channel wins at each point; otherwise the left channel stands alone.
    if (m_isStereo && !m_right.empty() && m_right.size() == m_left.size()) {
        std::vector<float> merged(m_left.size());
        std::transform(m_left.begin(), m_left.end(), m_right.begin(), merged.begin(),
                       [](float l, float r) { return std::max(l, r); });
        m_monoPathCache.setValues(merged);
    } else {
        m_monoPathCache.setValues(m_left);
    }
}

// Also notes the path as loaded when the store has it cached and the view holds samples. A failed
// load leaves its path recorded but m_left empty, so the last line asks for another try at the
// next show.
bool AudioWaveformView::needsWaveformLoad()
{
    if (!hasPath())
        return false;
    if (m_store.waveformCacheGet(*m_options.filePath) && !m_left.empty()) {
        m_lastLoadedPath = m_options.filePath;
        return false;
    }
    if (!m_lastLoadedPath || *m_lastLoadedPath != *m_options.filePath)
        return true;
    return m_left.empty();
}

void AudioWaveformView::startWaveformLoad(const std::optional<QString>& path)
{
    // Every start supersedes the loads still running, an empty path too: a late result must
    // not bring back the waveform of a file the view no longer shows.
    const QUuid loadID = QUuid::createUuid();
    m_currentLoadID = loadID;
    if (!path || path->isEmpty()) {
        clearWaveform();
        refreshPathCaches();
        m_lastLoadedPath.reset();
        m_lastLoadedStartTime.reset();
        m_lastLoadedEndTime.reset();
        relayout();
        update();
        return;
    }
    // A cached entry is applied within this call, so it needs no trip through finishLoad.
    if (const WaveformCacheEntryPtr entry = m_store.waveformCacheGet(*path)) {
        adopt(*entry);
        refreshPathCaches();
        record(path);
        relayout();
        update();
        return;
    }
    if (path != m_lastLoadedPath) {
        // A waveform shows only under the file it was made from: until this file's arrives
        // the view shows none (a reload of the file it holds keeps it meanwhile). The ruler's
        // room stays until the load ends, so the panel does not jump while a file loads.
        m_left.clear();
        m_right.clear();
        m_isStereo = false;
        refreshPathCaches();
        m_lastLoadedPath.reset();
        m_lastLoadedStartTime.reset();
        m_lastLoadedEndTime.reset();
        update();
    }
    m_store.preloadWaveforms({*path});
    // The pool thread touches no widget: it hands its result to the main thread, where the
    // context (owned by the view, so gone with it) is checked before anything is applied.
    WaveformStore* store = &m_store;
    // The job can outlive both this call and the view, so it captures copies and neither this nor
    // the path reference. The plain store pointer requires the store to outlive running loads.
    const QString file = *path;
    const QPointer<QObject> context(m_loadContext);
    auto load = [store, file, context, loadID] {
        WaveformCacheEntryPtr entry;
        // An exception must not escape into the pool thread, where it would end the program. A
        // failed load leaves entry null, which finishLoad handles.
        try {
            entry = store->loadWaveform(file);
        } catch (const WaveformLoadError&) {
        } catch (const std::exception&) {
        }
        // No application object means the program is shutting down, and the result is dropped.
        QObject* application = QCoreApplication::instance();
        if (!application)
            return;
        // Posted to the application object because the view and its context may be destroyed on
        // the main thread at this very moment. The guarded pointer is tested there, where they
        // cannot vanish between test and use.
        QMetaObject::invokeMethod(
            application,
            [context, entry, file, loadID] {
                // The context was created with the view as its parent, which makes the cast valid.
                if (context)
                    static_cast<AudioWaveformView*>(context->parent())
                        ->finishLoad(loadID, file, entry);
            },
            Qt::QueuedConnection);
    };
    if (m_loadRunner)
        m_loadRunner(std::move(load));
    else
        loadPool().start(std::move(load));
}

void AudioWaveformView::finishLoad(const QUuid& loadID, const QString& path,
                                   const WaveformCacheEntryPtr& entry)
{
    if (loadID != m_currentLoadID)
        return; // a newer load started
    if (entry) {
        adopt(*entry);
        refreshPathCaches();
        ++m_waveformRevision;
    } else if (m_left.empty()) { // a failed reload keeps the waveform of the same file
        clearWaveform();
        refreshPathCaches();
    }
    // Recorded after a failure too, so setOptions does not take the file for a new one.
    record(path);
    relayout();
    update();
}

void AudioWaveformView::handleWaveformStored(const Notification& notification)
{
    if (!hasPath())
        return;
    const QString& path = *m_options.filePath;
    const QVariant value =
        notification.userInfo.value(QString::fromLatin1(WaveformStore::kPathsKey));
    // Without a proper list of paths this is empty, and the store's lookup below decides alone.
    const QStringList paths =
        value.metaType().id() == QMetaType::QStringList ? value.toStringList() : QStringList();
    const QString name = waveformFileName(path);
    const bool listed = std::any_of(paths.begin(), paths.end(), [&](const QString& p) {
        return p == path || p.endsWith(path) || path.endsWith(p) ||
               (!name.isEmpty() && waveformFileName(p) == name);
    });
    // The path is the one already shown, so startWaveformLoad keeps the present samples until the
    // reload ends.
    if (listed || m_store.waveformLookup(path))
        startWaveformLoad(m_options.filePath);
}

void AudioWaveformView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Adopting comes before needsWaveformLoad, which would otherwise see empty samples and ask for
    // a load of a file already in the cache.
    if (hasPath() && m_left.empty())
        if (const WaveformCacheEntryPtr entry = m_store.waveformCacheGet(*m_options.filePath))
            adopt(*entry);
    refreshPathCaches();
    ++m_waveformRevision;
    if (needsWaveformLoad())
        startWaveformLoad(m_options.filePath);
    relayout();
    update();
}

double AudioWaveformView::blockHeight() const
{
    return drawing::bounded(m_options.height, 0, maximumBlockHeight, 0);
}

// The ruler takes room once a duration is known, so the height can change whenever a file is
// adopted or cleared; relayout must follow.
double AudioWaveformView::contentHeight() const
{
    return blockHeight() + (m_audioDuration > 0 ? rulerHeight + rulerSpacing : 0);
}

QRectF AudioWaveformView::blockRect() const
{
    const double top = m_audioDuration > 0 ? rulerHeight + rulerSpacing : 0;
    return {0, top, double(width()), blockHeight()};
}

// A block 64 high gives two channels of (64 - 4) / 2 = 30, at 0 and 34 from its top. At 20 the
// minimum of 12 applies: the pair needs 28 and, being centred, reaches 4 points past the block
// above and below.
std::vector<QRectF> AudioWaveformView::channelRects() const
{
    const QRectF block = blockRect();
    if (!showsTwoChannels())
        return {block};
    const double channel = std::max((block.height() - stereoSpacing) * 0.5, minimumChannelHeight);
    const double top = block.top() + (block.height() - (2 * channel + stereoSpacing)) / 2;
    return {QRectF(block.left(), top, block.width(), channel),
            QRectF(block.left(), top + channel + stereoSpacing, block.width(), channel)};
}

int AudioWaveformView::renderCount() const
{
    return m_leftPathCache.renderCount() + m_rightPathCache.renderCount() +
           m_monoPathCache.renderCount();
}

QSize AudioWaveformView::sizeHint() const
{
    return {400, int(std::ceil(contentHeight()))};
}

void AudioWaveformView::adopt(const WaveformCacheEntry& entry)
{
    m_left = entry.left;
    m_right = entry.right;
    m_isStereo = entry.isStereo;
    m_audioDuration = entry.duration;
}

void AudioWaveformView::clearWaveform()
{
    m_left.clear();
    m_right.clear();
    m_isStereo = false;
    m_audioDuration = 0;
}

void AudioWaveformView::record(const std::optional<QString>& path)
{
    m_lastLoadedPath = path;
    m_lastLoadedStartTime = m_options.startTime;
    m_lastLoadedEndTime = m_options.endTime;
}

void AudioWaveformView::relayout()
{
    const int h = int(std::ceil(contentHeight()));
    // An unchanged height returns without bothering the surrounding layout.
    if (minimumHeight() != h || maximumHeight() != h) {
        setFixedHeight(h);
        updateGeometry();
    }
}

// Must cover what paintEvent draws for the playhead, or traces of the old line would remain. An
// offset of 150.4 spans 150.4 to 152.4; rounding outward and adding a pixel on both sides gives
// columns 149 to 153.
QRect AudioWaveformView::playheadColumns() const
{
    if (!hasPath() || m_left.empty())
        return {};
    const QRectF block = blockRect();
    const double offset = playheadOffset(block.width());
    if (offset < 0)
        return {};
    // Every channel shares the column; one rectangle spans the block.
    const double left = std::min(offset, block.width() - playheadWidth);
    return QRectF(block.left() + left, block.top(), playheadWidth, block.height())
        .toAlignedRect()
        .adjusted(-1, 0, 1, 0);
}

void AudioWaveformView::paintEvent(QPaintEvent* event)
{
    if (!hasPath() || m_left.empty())
        return; // a clear area of the reserved height
    QPainter painter(this);
    const double w = std::max(double(width()), 1.0);
    // A moving playhead repaints two narrow columns: the ruler is drawn only when in reach.
    const QRectF dirty = event->rect();
    // An unknown duration leaves no room for a ruler, and the block then starts at the top.
    if (m_audioDuration > 0 && dirty.intersects(QRectF(0, 0, w, rulerHeight))) {
        painter.save();
        TimeRuler{m_audioDuration, 0}.paint(painter, w);
        painter.restore();
    }
    const auto [trimStart, trimEnd] = trimFractions();
    const double scale = devicePixelRatioF();
    const std::vector<QRectF> channels = channelRects();
    for (std::size_t k = 0; k < channels.size(); ++k) {
        // Two rectangles take the left and right caches in that order. A single one shows the
        // merged channels for a stereo file in mono mode, else the left channel.
        ScaledPathCache& cache = channels.size() == 2
                                     ? (k == 0 ? m_leftPathCache : m_rightPathCache)
                                 : m_isStereo && m_options.monoOnly ? m_monoPathCache
                                                                    : m_leftPathCache;
        const QRectF& r = channels[k];
        const QImage image =
            cache.renderedImage(m_options.waveformFillColor, m_options.waveformStrokeColor,
                                r.width(), r.height(), scale, trimStart, trimEnd);
        if (!image.isNull()) {
            // Only the part that is repainted, in the bitmap's pixels.
            const QRectF part = r.intersected(dirty);
            if (!part.isEmpty()) {
                const qreal ratio = image.devicePixelRatio();
                // The source is relative to the channel and in device pixels: a part starting 150
                // points into the channel begins at pixel 300 with a ratio of 2.
                const QRectF source((part.topLeft() - r.topLeft()) * ratio, part.size() * ratio);
                painter.drawImage(part, image, source);
            }
        }
        const double offset = playheadOffset(r.width());
        if (offset >= 0) // at the end the line stays inside the frame
            painter.fillRect(QRectF(r.left() + std::min(offset, r.width() - playheadWidth), r.top(),
                                    playheadWidth, r.height()),
                             m_options.playheadColor);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(drawing::strokePen(QColor::fromRgbF(1, 1, 1, 0.5), frameWidth));
    painter.setBrush(Qt::NoBrush);
    // The frame's 2 points lie inside the block, so all of it shows on every side.
    const double half = frameWidth / 2;
    painter.drawRect(blockRect().adjusted(half, half, -half, -half));
}

} // namespace vantrel
