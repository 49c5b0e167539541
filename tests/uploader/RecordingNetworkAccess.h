#pragma once

#include <QBuffer>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace uploader::test {

// A network access manager that notes every request body as it leaves, with its encoding.
class RecordingNetworkAccess : public QNetworkAccessManager {
public:
    struct Sent {
        QString path;
        QByteArray body;
        bool gzip = false;
    };
    QList<Sent> sent;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoing) override
    {
        if (auto* buffer = qobject_cast<QBuffer*>(outgoing))
            sent << Sent{request.url().path(), buffer->data(),
                         request.rawHeader("Content-Encoding") == "gzip"};
        return QNetworkAccessManager::createRequest(op, request, outgoing);
    }
};

} // namespace uploader::test
