#pragma once

#include <QObject>

namespace vantrel {

// Base of every model object that views observe. objectWillChange() fires before any of the
// object's published values changes; views coalesce it into one refresh per event-loop turn.
class ObservableObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void objectWillChange();
};

} // namespace vantrel
