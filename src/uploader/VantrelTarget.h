#pragma once

#include <QString>
#include <QUrl>

namespace uploader {

// One Vantrel to send waveforms to, identified by id ("host:port"; a bare IPv6 host).
struct VantrelTarget {
    QString id;
    QString name;   // shown to the operator
    QUrl uploadURL; // its "/api/waveform"; the other routes derive from it

    bool operator==(const VantrelTarget&) const = default;
};

} // namespace uploader
