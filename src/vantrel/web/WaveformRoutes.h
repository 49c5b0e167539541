#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <span>
#include <vector>

namespace vantrel {

class WaveformIdTable;
class WaveformStoreAccess;

// A channel thinned to at most 2000 values for the status page. Up to 2000 values come back as
// they are. Above that, value i of the result is the largest of the values from ⌊i·n/2000⌋ up to
// (not including) ⌊(i+1)·n/2000⌋, starting from 0: every value is looked at, and a bucket whose
// values are all 0 or below gives 0.
std::vector<float> downsampleWaveform(std::span<const float> values);

// What the waveform routes do with their requests; the router answers with the bodies and
// results. The reads run on the web service's thread; uploads and removals run through write(),
// on the writer given (the service gives them a queue of their own, so that reading a large body
// never holds up the service's other requests). Holds no state between requests.
class WaveformRoutes {
public:
    // Runs one write; called in the order the requests arrive, so a writer that keeps that
    // order applies uploads and removals as they came.
    using Writer = std::function<void(std::function<void()> write)>;

    // Without a writer, writes run at once on the calling thread.
    WaveformRoutes(WaveformStoreAccess& store, const WaveformIdTable& ids, Writer writer = {});

    // Runs write through the writer and hands its verdict to done, on the writer's thread.
    void write(std::function<bool()> write, std::function<void(bool)> done) const;

    // GET "/api/waveform": {"ready":true,"duration":…,"stereo":…,"left":[…],"right":[…]} for an
    // id (16 lower-case hexadecimal digits) that a snapshot has handed out and whose file the
    // store holds; {"ready":false} otherwise.
    QByteArray waveformResponse(const QString& id) const;
    // GET "/api/waveform/needed": {"paths":[…]}.
    QByteArray neededList() const;
    // GET "/api/waveform/inventory": {"files":{"name.wav":"fingerprint",…}}, names sorted.
    QByteArray inventory() const;
    // POST "/api/waveform": one upload item, plain or gzip (inflated up to 2,000,000 bytes); true
    // when it was stored.
    bool storeOneWaveform(const QByteArray& body) const;
    // POST "/api/waveform/batch": a batch object or one item; true when one or more were stored.
    bool storeBatch(const QByteArray& body) const;
    // POST "/api/waveform/remove": {"path": "…"} and/or {"paths": ["…", …]}, plain JSON; true
    // when a path remained after trimming.
    bool removeWaveforms(const QByteArray& body) const;

private:
    WaveformStoreAccess& m_store;
    const WaveformIdTable& m_ids;
    Writer m_writer;
};

} // namespace vantrel
