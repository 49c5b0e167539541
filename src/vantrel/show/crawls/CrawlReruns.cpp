#include "show/crawls/CrawlReruns.h"

namespace vantrel {

void CrawlReruns::started()
{
    m_reruns = 0;
    m_owed = Owed::nothing;
}

bool CrawlReruns::runAgainNow(const Run& run)
{
    m_owed = Owed::nothing;
    if (m_reruns >= maxReruns || run.endedWaitingOnStream)
        return false;
    // A road that died comes first: QLab answering again is sooner than a stream that may
    // never come (a QLab without its TCP transport).
    if (m_link.currentRoadLosses() != run.roadLossesAtStart)
        m_owed = Owed::onceQLabAnswers;
    else if (run.givenUpOverDatagram)
        m_owed = Owed::onceStreamUp;
    return roadOpened(false);
}

bool CrawlReruns::roadOpened(bool scanning)
{
    if (scanning || !due(m_owed))
        return false;
    m_owed = Owed::nothing;
    ++m_reruns;
    return true;
}

bool CrawlReruns::due(Owed owed) const
{
    switch (owed) {
    case Owed::nothing:
        return false;
    case Owed::onceQLabAnswers:
        return m_link.answersNow() || m_link.currentLiveStream().connection != 0;
    case Owed::onceStreamUp:
        return m_link.currentLiveStream().connection != 0;
    }
    return false;
}

} // namespace vantrel
