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

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <string_view>

// Qt's font fallback (QFontEngineMultiFontConfig, a label that mixes Latin and CJK text) keeps
// the fontconfig pattern of each fallback family it asks FcFontMatch for, and loses some of
// them: LeakSanitizer reports them at exit. The fallback's match calls alone are taken out of
// the count: this FcFontMatch stands in for fontconfig's in the test programs and, when Qt's
// GUI library is the caller, lets what the match allocates go unreported. Every other call,
// our own font code's among them, is counted as usual. (A suppression by function name cannot
// tell the two apart: the allocation stacks stop inside fontconfig, built without frame
// pointers.)
extern "C" void* FcFontMatch(void* config, void* pattern, void* result)
{
    using Match = void* (*)(void*, void*, void*);
    static const auto fontconfigMatch = reinterpret_cast<Match>(dlsym(RTLD_NEXT, "FcFontMatch"));
    Dl_info caller{};
    const bool fromQtGui = dladdr(__builtin_return_address(0), &caller) != 0 && caller.dli_fname &&
                           std::string_view(caller.dli_fname).find("libQt6Gui.so") !=
                               std::string_view::npos;
    if (!fromQtGui)
        return fontconfigMatch(config, pattern, result);
    __lsan_disable();
    void* const match = fontconfigMatch(config, pattern, result);
    __lsan_enable();
    return match;
}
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
