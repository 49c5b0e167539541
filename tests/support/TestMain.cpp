// Test entry point: one offscreen application object per test binary, and a settings file of
// its own so no test touches the user's settings.
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#ifdef VANTREL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("VANTREL_DEFAULTS_FILE", (home.path() + "/defaults.json").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
