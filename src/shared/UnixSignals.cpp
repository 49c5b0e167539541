/*
 * Turns SIGINT and SIGTERM into a normal quit: the handler writes a byte to one end of a socket
 * pair, and a notifier on the other end calls quit from the event loop.
 */
#include "UnixSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {
namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: wake the event loop through the socket.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

void quitOnTerminationSignals()
{
    auto* app = QCoreApplication::instance();
    if (!app || signalPipe[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;

    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char byte = 0;
        [[maybe_unused]] auto count = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });

    // The handlers go in last, so onSignal cannot run before the socket pair and its notifier
    // exist. SA_RESTART lets interrupted system calls resume where the system supports it.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace vantrel
