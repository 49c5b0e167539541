#pragma once

#include <QObject>

namespace vantrel {

// Base of every model object that views observe. objectWillChange() fires before any of the
// object's published values is written, also with the value it holds; valueWillChange() only
// before a write that changes one. Views coalesce them into one refresh per event-loop turn.
class ObservableObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void objectWillChange();
    void valueWillChange();
};

} // namespace vantrel
