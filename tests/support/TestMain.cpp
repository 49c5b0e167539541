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

// Fontconfig keeps the patterns of Qt's font fallback for the life of the process (a label that
// mixes Latin and CJK text, then a PDF export, shows it); LeakSanitizer would report them at
// exit. They are the font library's, not ours. Read only by sanitized builds.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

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
