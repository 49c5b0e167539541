#include "FuzzEntries.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace vantrel::fuzz {

std::span<const Target> targets()
{
    static const Target all[] = {
        {"osc_reply", oscReply},
        {"json_reply", jsonReply},
        {"http_request", httpRequest},
        {"waveform_upload", waveformUpload},
        {"location_memory", locationMemory},
        {"timeline_marks", timelineMarks},
        {"http_answer", httpAnswer},
        {"slip_decoder", slipDecoder},
    };
    return all;
}

void startApplication(int* argc, char*** argv)
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings go to a folder of the process's own, removed when it exits.
    static QTemporaryDir home;
    qputenv("VANTREL_DEFAULTS_FILE", (home.path() + "/defaults.json").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    // libFuzzer's own options stay out of Qt's reach: the application sees the program name.
    static int applicationArgc = 1;
    static char* applicationArgv[] = {(*argv)[0], nullptr};
    // Lives until the process exits, as the targets' objects do.
    new QGuiApplication(applicationArgc, applicationArgv);
}

void runPostedWork()
{
    // Work that posted work posts in turn.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace vantrel::fuzz
