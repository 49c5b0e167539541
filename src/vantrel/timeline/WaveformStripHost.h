#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include "shared/Scheduler.h"
#include "shared/Subscription.h"

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class WaveformStore;

// A row with an audio file, and the path whose waveform the lane draws over it.
struct WaveformLanePair {
    TimelineRow row;
    QString path;
    bool operator==(const WaveformLanePair&) const = default;
};

// What the lane shows: the rows with a file (waveformFilePath, paths unchanged), in row order,
// the length of the axis (the end of the last row, at least 0.01 s) and the load key (the paths
// joined with "\n", one per pair).
struct WaveformLaneContent {
    double span = 0.01;
    std::vector<WaveformLanePair> pairs;
    QString loadKey;
    bool operator==(const WaveformLaneContent&) const = default;
};
WaveformLaneContent waveformLaneContent(const ShowSnapshot& show,
                                        const std::vector<TimelineRow>& rows);

// Draws the lane into `size`: the centre line (white 0.16), and, when `ready`, for each pair
// whose waveform the store holds, one bar of white 0.405 per whole column of the row's visible
// part, from the envelope's left channel, leaving 5 points free above and below.
void drawWaveformLane(QPainter& painter, QSizeF size, const WaveformLaneContent& content,
                      bool ready, WaveformStore& store);

// The waveform lane under the overview map: the waveforms of the show's audio files on the
// whole-show axis, read from the waveform store at every draw (it keeps no envelope of its own).
//
// While shown it waits for its files: a first pass at once, then one every 200 ms on the
// scheduler, each asking the store to decode what it can (at the start) and noting every path
// still uncached as needed, so the uploader keeps sending; it shows its bars once all are cached
// or at the first pass 20 s or more after the start. A pass looks the files up only when the
// store's cache changed since the last lookup, else it notes again what that one left uncached:
// over the same cache a lookup finds what the last one found (short of a file that appears on
// this machine meanwhile, which the lane would not decode before its next start anyway). A new load key, hiding and destruction stop
// the wait without touching `ready` or `revision`; showing again starts it anew. When the store
// reports stored waveforms and all the lane's paths are cached, it shows and redraws.
//
// Main thread only; the scheduler and the store must outlive it.
class WaveformStripHost : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds passInterval{200};
    static constexpr std::chrono::seconds waitLimit{20};

    WaveformStripHost(Scheduler& scheduler, WaveformStore& store, QWidget* parent = nullptr);
    ~WaveformStripHost() override;

    // Restarts the wait only when the load key changes; redraws when anything changed.
    void setContent(WaveformLaneContent content);
    const WaveformLaneContent& content() const { return m_content; }
    const QString& loadKey() const { return m_content.loadKey; }

    bool ready() const { return m_ready; }
    int revision() const { return m_revision; }
    bool isWaiting() const { return bool(m_nextPass); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startLoad();
    void stopLoad();
    void runPass(std::uint64_t generation);
    void showBars(bool raiseRevision);
    void handleWaveformStored();
    void redraw();

    Scheduler& m_scheduler;
    WaveformStore& m_store;
    WaveformLaneContent m_content;
    QStringList m_paths; // the load key split at "\n", empty pieces dropped
    bool m_ready = false;
    int m_revision = 0;
    std::uint64_t m_generation = 0; // each start and stop raises it; a pass of another ends
    Clock::TimePoint m_deadline{};
    std::optional<std::uint64_t> m_lookedUpRevision; // the cache's, at the last lookup
    QStringList m_uncached;                           // the paths the last lookup did not find
    std::unique_ptr<ScheduledTask> m_nextPass;
    Subscription m_storedObserver;
    // The last drawing, reused while neither the content, the size, `ready` nor the store's
    // cache changed: drawing looks every path up, which reads the file system.
    QPixmap m_drawing;
    std::uint64_t m_drawnCacheRevision = 0;
};

} // namespace vantrel
