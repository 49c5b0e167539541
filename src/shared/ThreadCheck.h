#pragma once

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

namespace vantrel {

inline bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace vantrel

// A check that is fatal in debug builds and tests, and logged and recovered in release:
// the display must never abort in the middle of a show.
#ifdef QT_NO_DEBUG
#define VANTREL_VERIFY(cond)                                                                       \
    ((cond) ? true : (qWarning("check failed: %s (%s:%d)", #cond, __FILE__, __LINE__), false))
#else
#define VANTREL_VERIFY(cond) ((cond) ? true : (qFatal("check failed: %s (%s:%d)", #cond, __FILE__, __LINE__), false))
#endif

#define VANTREL_ASSERT_MAIN_THREAD() (void)VANTREL_VERIFY(::vantrel::isMainThread())
