#pragma once

#include "uploader/HttpExchange.h"

#include <QList>

namespace uploader::test {

// An HTTP client that notes every request body as it leaves, with its encoding.
class RecordingNetworkAccess : public HttpClient {
public:
    struct Sent {
        QString path;
        QByteArray body;
        bool gzip = false;
    };
    QList<Sent> sent;

    void willSend(const HttpRequestSpec& spec) override
    {
        if (spec.method == "GET")
            return;
        const bool gzip = spec.headers.contains(
            std::pair<QByteArray, QByteArray>("Content-Encoding", "gzip"));
        sent << Sent{spec.url.path(), spec.body, gzip};
    }
};

} // namespace uploader::test
