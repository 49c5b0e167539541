// qlab-sim: a QLab stand-in for trying Vantrel on a machine without QLab. It plays a workspace
// in real time, answers QLab's OSC queries and prints every message it receives. Lines typed on
// standard input work QLab's own controls (go, pause, resume, stop, panic, next, prev, status)
// and edit the workspace while it runs (remove a cue, open another workspace, close it).
#include "qlab-sim/FakeQLab.h"

#include "shared/UnixSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::qlabsim;

namespace {

// Held for a whole line, so that text and newline stay together when several threads print.
std::mutex outputMutex;

// Flushes after each line so that output sent to a pipe or a file shows up at once, not when the
// buffer fills.
void printLine(const std::string& line, FILE* stream = stdout)
{
    std::lock_guard lock(outputMutex);
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Gives one OSC argument as it appears in the message log. Texts are quoted so that empty ones and
// blanks can be seen.
std::string describe(const OscArgument& arg)
{
    switch (arg.type) {
    case 's':
    case 'S':
    case 'c':
        return "\"" + arg.text + "\"";
    // T, F and N carry their value in the type tag itself, so there is no data to print.
    case 'T':
        return "true";
    case 'F':
        return "false";
    case 'N':
        return "nil";
    case 'b':
        return "<blob " + QString::number(arg.number).toStdString() + " bytes>";
    default:
        // Up to 10 significant digits without trailing zeros: 2.50 prints as 2.5. A type that is
        // not a number shows its tag in angle brackets.
        if (arg.isNumber())
            return QString::number(arg.number, 'g', 10).toStdString();
        return std::string("<") + arg.type + ">";
    }
}

class Console {
public:
    explicit Console(FakeQLab& fake)
        : m_fake(fake)
    {
    }

    // Expects a line without its newline or trailing blanks. Command words must match exactly;
    // "remove " and "open " are matched as prefixes, and the rest of the line is the argument, so
    // a path may contain spaces.
    void run(const std::string& command)
    {
        if (command == "go")
            m_fake.go();
        else if (command == "pause")
            m_fake.pause();
        else if (command == "resume")
            m_fake.resume();
        else if (command == "stop")
            m_fake.stop();
        else if (command == "panic")
            m_fake.panic();
        else if (command == "next")
            m_fake.playheadNext();
        else if (command == "prev")
            m_fake.playheadPrevious();
        else if (command == "quit")
            QCoreApplication::quit();
        else if (command.rfind("remove ", 0) == 0)
            remove(command.substr(7));
        else if (command.rfind("open ", 0) == 0)
            open(command.substr(5));
        else if (command == "close")
            m_fake.closeWorkspace();
        else if (command != "status" && !command.empty())
            printLine("commands: go pause resume stop panic next prev status, remove CUE (a "
                      "uniqueID or number), open FILE, close, quit");
        // The status follows unknown commands too, after the list of commands. An empty line
        // prints nothing.
        if (!command.empty() && command != "quit")
            status();
    }

    void remove(const std::string& cue)
    {
        const Workspace& ws = m_fake.workspace();
        // The uniqueID is tried first and the number only if no cue has that id, the same order in
        // which cueTarget is resolved.
        const auto byNumber = ws.indexOfId(cue) ? std::nullopt : ws.indexOfNumber(cue);
        // This is a copy, since removeCue() is about to change the workspace that `ws` refers to.
        // A text that matches neither id nor number is passed on as it is.
        const std::string id = byNumber ? ws.cue(*byNumber).uniqueID : cue;
        QString error;
        if (!m_fake.removeCue(id, &error))
            printLine("qlab-sim: cannot remove " + cue + ": " + error.toStdString(), stderr);
    }

    // The file is loaded in full before the running workspace is touched, so a bad path or a
    // broken file leaves the show as it was.
    void open(const std::string& path)
    {
        QString error;
        auto workspace = Workspace::fromFile(QString::fromStdString(path), &error);
        if (!workspace) {
            printLine("qlab-sim: " + error.toStdString(), stderr);
            return;
        }
        m_fake.replaceWorkspace(std::move(*workspace));
        describeWorkspace(m_fake.workspace());
    }

    // Static, so that main() can use it before there is a Console.
    static void describeWorkspace(const Workspace& ws)
    {
        const std::size_t lists = ws.cueLists().size();
        // The cue table holds the cue lists as well, so they are subtracted: 12 entries with 2
        // lists are reported as 10 cues.
        printLine("qlab-sim: workspace \"" + ws.displayName() + "\" (" + ws.uniqueID() + "), " +
                  std::to_string(lists) + " cue list(s), " +
                  std::to_string(ws.cues().size() - lists) + " cues");
    }

    void status()
    {
        // Comes first because everything below needs an open workspace.
        if (!m_fake.hasOpenWorkspace()) {
            printLine("  no workspace open");
            return;
        }
        const Workspace& ws = m_fake.workspace();
        auto label = [&](const std::string& id) {
            const SimCue& cue = ws.cue(*ws.indexOfId(id));
            return (cue.number.empty() ? std::string() : cue.number + " ") + "\"" + cue.name + "\"";
        };
        const auto playhead = m_fake.playheadCueId();
        // No playhead cue is shown as "(end)".
        std::string line = "  playhead: " + (playhead ? label(*playhead) : std::string("(end)"));
        for (const std::string& id : m_fake.activeCueIds()) {
            const double elapsed = m_fake.cueProperty(id, "actionElapsed")->toDouble();
            line += "\n  " + std::string(m_fake.isPaused(id) ? "paused  " : "running ") +
                    label(id) + " " + QString::number(elapsed, 'f', 1).toStdString() + " s";
        }
        // All rows are gathered into one text and printed with one call, so that logged messages
        // cannot land between them.
        printLine(line);
    }

private:
    // Not owned; it must outlive the Console.
    FakeQLab& m_fake;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("qlab-sim");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A QLab stand-in: plays a workspace in real time and answers QLab's OSC queries.");
    parser.addHelpOption();
    const QCommandLineOption workspaceOption("workspace", "The workspace, a JSON file.", "file");
    const QCommandLineOption portOption("port", "UDP port to listen on (0: a free one).", "port",
                                        "53000");
    const QCommandLineOption replyPortOption(
        "reply-port",
        "UDP port that replies go to, on the sender's address (0: the sender's own port).", "port",
        "53001");
    const QCommandLineOption quietOption(
        "quiet-queries", "Print only the messages that get no reply (commands, unknown addresses), "
                         "not the queries a client polls ten times a second.");
    const QCommandLineOption remoteOption(
        "allow-remote", "Obey messages from other machines too (by default only this machine's "
                        "are handled).");
    const QCommandLineOption noTcpOption(
        "no-tcp", "Listen for UDP only (by default also for TCP on the same port, SLIP-framed).");
    const QCommandLineOption allChildrenOption(
        "containers-list-all-children",
        "Answer the running-cue lists as QLab's documentation gives them: every running cue at "
        "the top level, each running cue list or group with all of its children.");
    const QCommandLineOption dropRateOption(
        "drop-rate",
        "Lose each reply with this probability, 0 to 1 (default 0), as a busy network would.",
        "rate", "0");
    const QCommandLineOption seedOption(
        "seed",
        "Seed of the drop draws: one seed always loses the same replies of one message "
        "sequence (default 1).",
        "seed", "1");
    const QCommandLineOption readRateOption(
        "read-rate",
        "Read at most this many UDP messages a second (default 0: as fast as they come), as a "
        "busy QLab does: what comes faster waits in the socket's receive buffer, and is lost "
        "once that is full.",
        "messages", "0");
    const QCommandLineOption replyDelayOption(
        "reply-delay",
        "Send each UDP reply this many milliseconds after its message was read (default 0), as "
        "over a slow link or from a busy QLab: it reads on meanwhile.",
        "ms", "0");
    parser.addOptions({workspaceOption, portOption, replyPortOption, quietOption, remoteOption,
                       noTcpOption, allChildrenOption, dropRateOption, seedOption, readRateOption,
                       replyDelayOption});
    // Exits the process itself for --help and for unknown options.
    parser.process(app);

    if (!parser.isSet(workspaceOption)) {
        printLine("qlab-sim: --workspace FILE is required (see --help)", stderr);
        return 2;
    }
    bool portOk = false;
    bool replyPortOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    const int replyPort = parser.value(replyPortOption).toInt(&replyPortOk);
    // The flags are needed because toInt() returns 0 for text that is no number, and 0 is a valid
    // choice for both ports.
    if (!portOk || !replyPortOk || port < 0 || port > 65535 || replyPort < 0 || replyPort > 65535) {
        printLine("qlab-sim: ports run from 0 to 65535", stderr);
        return 2;
    }

    bool dropRateOk = false;
    bool seedOk = false;
    const double dropRate = parser.value(dropRateOption).toDouble(&dropRateOk);
    const std::uint32_t seed = parser.value(seedOption).toUInt(&seedOk);
    if (!dropRateOk || !(dropRate >= 0 && dropRate <= 1)) { // also refuses NaN
        printLine("qlab-sim: --drop-rate runs from 0 to 1", stderr);
        return 2;
    }
    if (!seedOk) {
        printLine("qlab-sim: --seed is a whole number from 0 to 4294967295", stderr);
        return 2;
    }
    bool readRateOk = false;
    // A failed conversion also gives 0, which would mean no limit, so the flag decides.
    const int readRate = parser.value(readRateOption).toInt(&readRateOk);
    if (!readRateOk || readRate < 0) {
        printLine("qlab-sim: --read-rate is a whole number of messages a second, 0 for no limit",
                  stderr);
        return 2;
    }

    bool replyDelayOk = false;
    const int replyDelay = parser.value(replyDelayOption).toInt(&replyDelayOk);
    if (!replyDelayOk || replyDelay < 0 || replyDelay > 60000) {
        printLine("qlab-sim: --reply-delay is a whole number of milliseconds from 0 to 60000",
                  stderr);
        return 2;
    }

    QString error;
    auto workspace = Workspace::fromFile(parser.value(workspaceOption), &error);
    if (!workspace) {
        printLine("qlab-sim: " + error.toStdString(), stderr);
        return 2;
    }

    FakeQLab::Options options;
    options.port = port;
    options.replyPort = replyPort;
    options.record = false; // a long session would keep every poll
    options.acceptRemote = parser.isSet(remoteOption);
    options.tcp = !parser.isSet(noTcpOption);
    options.udpReadsPerSecond = readRate;
    options.replyDelay = std::chrono::milliseconds(replyDelay);
    auto fake = FakeQLab::start(std::move(*workspace), options, &error);
    if (!fake) {
        // The error text is the only sign of which transport failed; the hint about --no-tcp is
        // added only if it mentions TCP.
        const bool tcp = error.contains("TCP");
        printLine("qlab-sim: " + error.toStdString() +
                      (tcp ? " (--no-tcp listens for UDP only)" : ""),
                  stderr);
        return 1;
    }

    fake->setContainersListAllChildren(parser.isSet(allChildrenOption));
    fake->setReplyDropRate(dropRate, seed);

    // The log shows seconds since this point. A steady clock keeps them rising even when the
    // system time is changed.
    const auto start = std::chrono::steady_clock::now();
    const bool quiet = parser.isSet(quietOption);
    // The observer takes its two values by copy, so it does not depend on main()'s local
    // variables.
    fake->setMessageObserver(
        [start, quiet](const ReceivedMessage& m, const std::vector<SentReply>& replies) {
            // Replies lost on purpose by --drop-rate are in this list too, so a query whose
            // replies were all dropped also stays out of the quiet log.
            if (quiet && !replies.empty())
                return;
            const double t = std::chrono::duration<double>(m.at - start).count();
            std::string line = QString::number(t, 'f', 3).toStdString() + "  " + m.sourceHost +
                               ":" + std::to_string(m.sourcePort) + "  " + m.address;
            // Appended piece by piece: GCC 12 in Release takes `" " + text` for an overlapping
            // copy (-Wrestrict).
            for (const OscArgument& arg : m.args)
                line.append(" ").append(describe(arg));
            if (!replies.empty()) {
                // Dropped replies are part of the total: two replies with one lost end the line
                // with "(2 replies, 1 dropped)".
                const auto dropped = std::count_if(replies.begin(), replies.end(),
                                                   [](const SentReply& r) { return r.dropped; });
                line.append("  (")
                    .append(std::to_string(replies.size()))
                    .append(replies.size() == 1 ? " reply" : " replies");
                if (dropped > 0)
                    line.append(", ").append(std::to_string(dropped)).append(" dropped");
                line.append(")");
            }
            printLine(line);
        });

    Console::describeWorkspace(fake->workspace());
    // Prints the port actually in use, which matters when port 0 asked for a free one.
    printLine(
        "qlab-sim: listening on UDP port " + std::to_string(fake->port()) + ", replies go to " +
        (replyPort == 0 ? std::string("the sender's port") : "port " + std::to_string(replyPort)) +
        (options.acceptRemote ? "" : "; messages from other machines are ignored"));
    if (readRate > 0)
        printLine("qlab-sim: reading at most " + std::to_string(readRate) +
                  " UDP messages a second");
    if (replyDelay > 0)
        printLine("qlab-sim: sending each UDP reply " + std::to_string(replyDelay) +
                  " ms after its message");
    if (dropRate > 0)
        printLine("qlab-sim: losing replies at a rate of " +
                  QString::number(dropRate).toStdString() + " (seed " + std::to_string(seed) + ")");
    if (options.tcp)
        printLine("qlab-sim: listening on TCP port " + std::to_string(fake->port()) +
                  " too (SLIP-framed OSC, answered on the connection)");
    Console console(*fake);
    console.status();

    // Messages that never reached the stand-in: a client that sends faster than it reads
    // overflows the socket's receive buffer, as it would QLab's.
    QTimer dropWatch;
    // The counter's value at the start is the baseline, so only growth after this is reported.
    std::uint64_t lostSoFar = fake->udpReceiveDrops().value_or(0);
    QObject::connect(&dropWatch, &QTimer::timeout, &app, [&] {
        // If the counter cannot be read this time, the old value stands in and the tick reports
        // nothing.
        const std::uint64_t lost = fake->udpReceiveDrops().value_or(lostSoFar);
        // Also keeps the unsigned subtraction below from wrapping. A rise from 5 to 8 prints 3
        // lost, 8 in all.
        if (lost <= lostSoFar)
            return;
        printLine("qlab-sim: " + std::to_string(lost - lostSoFar) +
                      " datagrams lost in the full UDP receive buffer (" + std::to_string(lost) +
                      " in all)",
                  stderr);
        lostSoFar = lost;
    });
    // Losses are gathered for a second, so a burst gives one line and not one per datagram.
    dropWatch.start(1000);

    // Standard input is read when it has data; at its end (or when it is /dev/null) it is left
    // alone and the stand-in runs until SIGINT or SIGTERM.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Holds the start of a line whose newline has not arrived yet, from one read to the next.
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[1024];
        // Reads once per activation, at most 1024 bytes; if more is waiting, the notifier fires
        // again.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At the end of input the descriptor stays readable, so without disabling the notifier
            // the event loop would spin. An interrupted read is no end, and the next activation
            // tries again.
            if (n == 0 || errno != EINTR)
                input.setEnabled(false);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        // One read may bring several lines or part of one: after "go", a newline and "sta", go
        // runs and "sta" waits for the rest.
        for (auto newline = pending.find('\n'); newline != std::string::npos;
             newline = pending.find('\n')) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            // Takes off the carriage return of CRLF input and trailing blanks, which would
            // otherwise break the exact comparison in Console::run().
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            console.run(line);
        }
        // No newline is left at this point, so this limits how much an endless line can pile up.
        if (pending.size() > 4096)
            pending.clear();
    });

    quitOnTerminationSignals();
    return app.exec();
}
