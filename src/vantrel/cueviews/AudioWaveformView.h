#pragma once

#include "cueviews/ScaledPathCache.h"
#include "cueviews/TimeRulerView.h"

#include "waveform/WaveformStore.h"

#include "shared/Subscription.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

struct Notification;

// What the creator shows: a file, its colours, the cue's trim range and play position.
struct WaveformViewOptions {
    std::optional<QString> filePath; // none or empty: an empty area
    QColor waveformFillColor = Qt::white;
    QColor waveformStrokeColor = Qt::white;
    QColor playheadColor = Qt::white;
    std::optional<double> startTime; // trim start, seconds of the file
    std::optional<double> endTime;   // trim end; none, 0 or less: the end of the file
    double elapsedTime = 0;          // seconds played since startTime
    double height = 60;    // the waveform block in points (0 to 1000); the ruler sits on top
    bool monoOnly = false; // one merged channel even for stereo files
    bool showsPlayhead = false;

    bool operator==(const WaveformViewOptions&) const = default;
};

// The waveform of one audio file: a mirrored envelope per channel (or one merged channel), dimmed
// outside the trim range, an optional 2-point playhead, a white frame and a time ruler above it.
// Each channel's bitmap comes from a ScaledPathCache and is drawn again only when its size,
// pixel ratio, trim range or colours change; the play position only moves the playhead.
//
// The view never decodes itself. It reads the store synchronously when made and when a load
// starts, so a cached file shows at once; otherwise it asks the store's loader on a thread pool
// and takes the newest load's result back on the main thread (older loads are dropped). A
// waveform shows only under the file it was made from: while another file loads, or after its
// load failed, the view shows none; a failed reload of the same file keeps it. Every change of
// the file supersedes a load still running, a return to the file the view holds too. It reloads
// when the store announces waveforms for its file.
// Main thread only; the store outlives the view and its loads (waitForLoads()).
class AudioWaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr double rulerHeight = TimeRuler::height;
    static constexpr double rulerSpacing = 2;
    static constexpr double maximumBlockHeight = 1000;

    explicit AudioWaveformView(const WaveformViewOptions& options,
                               WaveformStore& store = WaveformStore::shared(),
                               QWidget* parent = nullptr);
    ~AudioWaveformView() override;

    const WaveformViewOptions& options() const { return m_options; }
    void setOptions(const WaveformViewOptions& options);
    void setElapsedTime(double seconds);

    // Start and end of the trim range as fractions of the file, start ≤ end.
    std::pair<double, double> trimFractions() const;
    // The playhead's left edge in a channel `width` wide; -1 for none.
    double playheadOffset(double width) const;
    // Hands the envelopes to the channels' path caches (the merged one: the element-wise maximum).
    void refreshPathCaches();
    bool needsWaveformLoad();
    void startWaveformLoad(const std::optional<QString>& path);
    void handleWaveformStored(const Notification& notification);

    const std::vector<float>& leftChannelData() const { return m_left; }
    const std::vector<float>& rightChannelData() const { return m_right; }
    bool isStereo() const { return m_isStereo; }
    double audioDuration() const { return m_audioDuration; }
    const std::optional<QString>& lastLoadedPath() const { return m_lastLoadedPath; }
    int waveformRevision() const { return m_waveformRevision; }
    // The height in points the view takes: the block, plus the ruler once a duration is known.
    double contentHeight() const;
    QRectF blockRect() const;
    std::vector<QRectF> channelRects() const;
    // Bitmaps drawn by the view's caches so far.
    int renderCount() const;

    // Waits for every load still running on the views' thread pool (tests, shutdown).
    static void waitForLoads();
    // Where this view's loads run: the views' thread pool unless set (a test may hold them).
    using LoadRunner = std::function<void(std::function<void()>)>;
    void setLoadRunner(LoadRunner run) { m_loadRunner = std::move(run); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool hasPath() const { return m_options.filePath && !m_options.filePath->isEmpty(); }
    double blockHeight() const;
    bool showsTwoChannels() const { return m_isStereo && !m_options.monoOnly; }
    void finishLoad(const QUuid& loadID, const QString& path, const WaveformCacheEntryPtr& entry);
    void adopt(const WaveformCacheEntry& entry);
    void clearWaveform();
    void record(const std::optional<QString>& path);
    void relayout();
    QRect playheadColumns() const;

    WaveformStore& m_store;
    WaveformViewOptions m_options;
    std::vector<float> m_left;
    std::vector<float> m_right;
    bool m_isStereo = false;
    double m_audioDuration = 0;
    QUuid m_currentLoadID = QUuid::createUuid();
    std::optional<QString> m_lastLoadedPath;
    std::optional<double> m_lastLoadedStartTime;
    std::optional<double> m_lastLoadedEndTime;
    int m_waveformRevision = 0;
    ScaledPathCache m_leftPathCache;
    ScaledPathCache m_rightPathCache;
    ScaledPathCache m_monoPathCache;
    QObject* m_loadContext; // results of loads arrive through it; gone with the view
    LoadRunner m_loadRunner;
    Subscription m_storedObserver;
};

} // namespace vantrel
