#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace vantrel::test {

// Saves what the widget shows as a PNG for a person to look at: the build's screenshots/
// folder, named after the running test and `state` ("<Suite>.<Test>-<state>.png"). Returns the
// path, or an empty text when the file could not be written. Main thread, widget tests only.
inline QString saveScreenshot(QWidget& widget, const QString& state)
{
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
