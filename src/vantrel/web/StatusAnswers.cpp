/*
 * Keeps the encoded answers for one snapshot under a lock and rebuilds them when the snapshot's
 * bytes differ.
 */
#include "StatusAnswers.h"

namespace vantrel {
namespace {

const QString jsonType = QStringLiteral("application/json; charset=utf-8");

HttpResponse encodedOnce(HttpResponse response)
{
    response.encodeOnce();
    return response;
}

} // namespace

HttpResponse StatusAnswers::answer(const QByteArray& snapshot,
                                   const std::optional<QString>& offeredTag, bool gzipAllowed)
{
    std::lock_guard lock(m_mutex);
    // The empty tag covers the first call, when an empty snapshot would equal the unset
    // m_snapshot.
    if (m_tag.isEmpty() || snapshot != m_snapshot) {
        m_snapshot = snapshot;
        m_tag = entityTag(snapshot);
        m_ok = encodedOnce({200, jsonType, snapshot, m_tag, false});
        // This form holds the old bytes, so it goes with them; the next request that allows gzip
        // makes it anew.
        m_okCompressible.reset();
        m_notModified = encodedOnce({304, jsonType, {}, m_tag, false});
    }
    if (offeredTag == m_tag)
        return m_notModified;
    if (!gzipAllowed)
        return m_ok;
    if (!m_okCompressible)
        m_okCompressible = encodedOnce({200, jsonType, snapshot, m_tag, true});
    return *m_okCompressible;
}

} // namespace vantrel
