#pragma once

#include "shared/AppleScriptRunner.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace uploader {

// The AppleScript that collects the file paths of the Audio and Video cues of QLab's front
// workspace. It neither starts QLab nor stops at a cue it cannot read.
extern const char qlabPathScript[];

// The text that tells the operator what to do about a failed read, from the error's number and
// message (0 and empty when there were none).
QString qlabReadErrorText(int errorNumber, const QString& errorMessage);

// The texts of a script's result: its text items, else its own text split into lines (a CR LF
// pair does not split).
QStringList qlabStringList(const vantrel::AppleScriptResult& result);

// The longest path the uploader takes from QLab, in UTF-8 bytes: no file system has longer ones.
constexpr qsizetype maxQLabPathBytes = 4096;
// Whether text is no longer than maxQLabPathBytes.
bool isPathLength(QStringView text);

// Trimmed absolute paths, each once (compared in NFC, case kept), in their first order; a path
// longer than maxQLabPathBytes is left out.
QStringList cleanQLabPaths(const QStringList& texts);

// One read of QLab's cue paths: the cleaned paths, or the error's number and message.
struct QLabPathRead {
    std::optional<QStringList> paths;
    int errorNumber = 0;
    QString errorMessage;

    static QLabPathRead failure(int number, const QString& message);
    QString failureText() const { return qlabReadErrorText(errorNumber, errorMessage); }
};

// Where the uploader gets QLab's cue paths from. `read` answers later, on the calling thread,
// never before it returns and never after the source is destroyed.
class QLabPathSource {
public:
    using Done = std::function<void(QLabPathRead)>;
    virtual ~QLabPathSource() = default;
    virtual void read(Done done) = 0;
};

// Asks QLab through osascript. The script runs on a worker thread, so a QLab that is slow to
// answer holds up neither the event loop nor the menu.
class AppleScriptPathSource : public QLabPathSource {
public:
    explicit AppleScriptPathSource(
        vantrel::AppleScriptRunner runner = vantrel::AppleScriptRunner());
    void read(Done done) override;

private:
    vantrel::AppleScriptRunner m_runner;
    QObject m_context; // owns the pending reads' watchers; their answers die with it
};

} // namespace uploader
