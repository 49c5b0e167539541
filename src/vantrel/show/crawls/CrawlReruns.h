#pragma once

#include "show/crawls/CrawlSupport.h"

#include <cstdint>

namespace vantrel {

// When a crawl that ended incomplete runs again by itself. Its questions may have gone
// unanswered for a reason that passes:
// - a road to QLab died under it (QLab restarted or fell silent, its stream was cut): it runs
//   again once QLab answers (over UDP, or on a stream connection that is up);
// - a question was given up over UDP, where a big answer cannot come (the stream to QLab was
//   being tried, or down for a while: QLab slow to answer a new connection): it runs again once
//   a stream connection is up, where it can.
// Not when it ended with questions still out on the stream connection that is up: that road
// lived, and had its chance (an answer that trickles for ever), so running again would only wait
// on it as long again.
// At once when that holds already, else when a road opens. At most `maxReruns` times after the
// crawl's own start, so that a QLab that keeps dying is not crawled without end; a list that
// truly cannot be read (no road died, nothing given up over UDP) is not asked again.
//
// A plain value of the crawl that owns it; main thread only. The link must outlive it.
class CrawlReruns {
public:
    static constexpr int maxReruns = 2;

    // What a crawl's run met, as its end tells.
    struct Run {
        std::uint64_t roadLossesAtStart = 0; // CrawlLink::roadLosses() when it began
        bool givenUpOverDatagram = false;    // QueryPump::gaveUpADatagram()
        bool endedWaitingOnStream = false;   // questions still out on the live stream at its end
    };

    explicit CrawlReruns(const CrawlLink& link)
        : m_link(link)
    {
    }

    // The crawl's own start: counts from zero, nothing owed.
    void started();
    // The run ended incomplete: whether the crawl runs again now (then counted as a rerun);
    // otherwise it may be owed for when a road opens.
    bool runAgainNow(const Run& run);
    // A road to QLab opened: whether an owed run is due now (then counted). `scanning`: the
    // crawl runs already, and nothing is due.
    bool roadOpened(bool scanning);

private:
    enum class Owed { nothing, onceQLabAnswers, onceStreamUp };

    bool due(Owed owed) const;

    const CrawlLink& m_link;
    int m_reruns = 0;
    Owed m_owed = Owed::nothing;
};

} // namespace vantrel
