#pragma once

#include "uploader/VantrelTarget.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace uploader {

// Where the watch stands. `choose` is never entered; it has a sleep length of its own.
enum class SyncPhase { ready, working, choose, done, failed };

// What the uploader believes one Vantrel holds: path key to fingerprint.
using TargetRecord = QHash<QString, QString>;
// Per target id, ordered so that every pass walks them alike.
using SentRecords = std::map<QString, TargetRecord>;

// What this computer knows of one listed file, taken once per pass.
struct FileFacts {
    bool exists = false;
    std::optional<QString> fingerprint;
};
using FileFactsByPath = QHash<QString, FileFacts>; // by path text as listed

// The decisions of one sync pass as pure functions of their inputs; the pass itself only
// fetches, stores and sends. Paths are keyed in NFC, case kept, as pathKey gives them.
namespace sync {

QString pathKey(const QString& path);

struct PathChanges {
    QStringList added;   // listed paths that were not watched, in listed order
    QStringList removed; // watched keys no longer listed, in key order
};
PathChanges comparePaths(const QStringList& paths, const QSet<QString>& watched);

// Drops the paths from every target's record.
void forget(SentRecords& records, const QStringList& paths);

// A target's new record from its inventory (lower-cased file name to fingerprint): a path
// whose current fingerprint the inventory holds under its name. Vantrel keeps one fingerprint
// per name, so a name held by several listed paths would have all but one of them sent again
// on every pass; such a path keeps its own earlier entry while the inventory lists the name.
TargetRecord recordFromInventory(const QStringList& paths, const QHash<QString, QString>& inventory,
                                 const FileFactsByPath& facts, const TargetRecord& previous);

// The listed paths, present here, whose file names the target asked for; each leaves the
// target's record (an empty record is made when it had none).
QStringList takeNeeded(SentRecords& records, const QString& targetId,
                       const QStringList& neededPaths, const QStringList& paths,
                       const FileFactsByPath& facts);

// Listed paths present here with a fingerprint that some target lacks in that version; all of
// them when there are no targets.
QStringList changedPaths(const QStringList& paths, const FileFactsByPath& facts,
                         const std::vector<VantrelTarget>& targets, const SentRecords& records);

// The changed paths, then the needed ones not among them.
QStringList sendList(const QStringList& changed, const QStringList& needed);

// The idle status after a pass: how many listed files reached how many Vantrels (at least 1).
QString summaryText(int fileCount, int targetCount, int removedCount);

struct PassState {
    QStringList paths;
    int addedCount = 0;
    int removedCount = 0;
    std::vector<VantrelTarget> targets;
    const SentRecords* records = nullptr;
    QStringList needed;
    QStringList send;
    SyncPhase phase = SyncPhase::ready;
};

// How a pass ends: send (status and phase `working` while the flow runs), or rest with a status
// and phase, or leave both as they are (nothing to send while `working` or `choose`).
struct PassOutcome {
    bool send = false;
    std::optional<QString> status;
    std::optional<SyncPhase> phase;
};
PassOutcome passOutcome(const PassState& state);

} // namespace sync
} // namespace uploader
