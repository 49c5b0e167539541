#pragma once

#include "uploader/QLabPathReader.h"

#include <QCoreApplication>

namespace uploader::test {

// A cue-path source that answers every read with the paths the test lists at the time of the
// read, from the event loop (never before read returns).
struct ListedPathSource : QLabPathSource {
    QStringList paths;
    int reads = 0;

    void read(Done done) override
    {
        ++reads;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [paths = paths, done = std::move(done)] {
                QLabPathRead read;
                read.paths = paths;
                done(read);
            },
            Qt::QueuedConnection);
    }
};

} // namespace uploader::test
