#pragma once

#include "web/HttpResponse.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

namespace vantrel {

// The status route's answers to the snapshot last served, each tagged and encoded once: the
// requests that share one snapshot, and the snapshots of a show that has not changed, cost one
// hash, one encoding and at most one compression together, not one each. Any thread.
class StatusAnswers {
public:
    // The answer to a request for snapshot: 304 with an empty body when offeredTag is exactly
    // the snapshot's entity tag (a weak tag, a list or "*" never is), else 200 with the snapshot,
    // compressed when gzipAllowed and shorter so. Both carry the tag.
    HttpResponse answer(const QByteArray& snapshot, const std::optional<QString>& offeredTag,
                        bool gzipAllowed);

private:
    std::mutex m_mutex;
    QByteArray m_snapshot;
    QString m_tag;
    HttpResponse m_ok;
    std::optional<HttpResponse> m_okCompressible; // made when a client first accepts gzip
    HttpResponse m_notModified;
};

} // namespace vantrel
