#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace vantrel::test {

// Saves what the widget shows as a PNG for a person to look at: the build's screenshots/
// folder, named after the running test and `state` ("<Suite>.<Test>-<state>.png"). Returns the
// path, or an empty text when the file could not be written. Layouts still pending are done
// first (a change lays out a turn later, and one layout can ask for the next), so the picture is
// the settled one a person sees. Main thread, widget tests only.
inline QString saveScreenshot(QWidget& widget, const QString& state)
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString dir = QStringLiteral(VANTREL_SCREENSHOT_DIR);
    if (!QDir().mkpath(dir))
        return {};
    QString name = state;
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        name = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name()) +
               u'-' + state;
    name.replace(u'/', u'_');
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    return widget.grab().save(path) ? path : QString();
}

} // namespace vantrel::test
