#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <utility>

namespace vantrel {

// Hands work to the thread of `context` (normally the main thread). The work is dropped when
// the context is destroyed before it runs, which stands for "held weakly".
template <typename Fn>
void runOnMain(QObject* context, Fn&& work)
{
    QObject* target = context ? context : QCoreApplication::instance();
    if (!target)
        return;
    QMetaObject::invokeMethod(target, std::forward<Fn>(work), Qt::QueuedConnection);
}

} // namespace vantrel
