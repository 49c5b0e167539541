#pragma once

#include "shared/ObservableObject.h"
#include "shared/Published.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// One saved play position of location memory. Shared by identity (lists hold it by pointer);
// only `note` changes after creation, and the marker rows observe it. Main thread only.
class MarkerRecord : public ObservableObject {
    Q_OBJECT
public:
    MarkerRecord(QUuid id, QString cueName, std::optional<QString> cueNumber, QString markerName,
                 qint64 markerNumber, QDateTime timestamp, double elapsedTime, QString note = {},
                 QObject* parent = nullptr)
        : ObservableObject(parent)
        , id(id)
        , cueName(std::move(cueName))
        , cueNumber(std::move(cueNumber))
        , markerName(std::move(markerName))
        , markerNumber(markerNumber)
        , timestamp(std::move(timestamp))
        , elapsedTime(elapsedTime)
        , note(this, std::move(note))
    {
    }

    const QUuid id;
    const QString cueName;
    const std::optional<QString> cueNumber; // addresses the cue in QLab
    const QString markerName;
    const qint64 markerNumber;
    const QDateTime timestamp; // when the marker was taken
    const double elapsedTime;  // the cue's action elapsed then, seconds
    Published<QString> note;
};

} // namespace vantrel
