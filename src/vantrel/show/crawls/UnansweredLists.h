#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// What a crawl could not learn because QLab never answered: which cue lists the workspace has,
// or which cues a cue list or group holds. Its text tells the operator which list, so that a
// short or empty list never passes for the whole workspace.
struct UnansweredLists {
    bool cueLists = false;  // the workspace's cue lists
    QStringList containers; // labels (containerLabel) of lists and groups, in the order given up

    bool isEmpty() const { return !cueLists && containers.isEmpty(); }
    // "QLab 没有回答…" naming the first of them, then `consequence` ("时间线不完整"); empty when
    // nothing is unanswered.
    QString text(const QString& consequence) const;
};

// Whether a crawl's status text says that QLab left its list incomplete (a text of
// UnansweredLists, or of a crawl that ended with questions open), as windows that show only
// such warnings ask.
bool isUnansweredText(const QString& text);

// How the operator finds a container in QLab: "第 N 个 CUE 列表" for the N-th cue list
// (`listPosition` from 1; 0 for any other container), else its name on one line (at most 30
// characters) or its number, in 「」, else "一个 CUE 组".
QString containerLabel(int listPosition, const QString& name, const std::optional<QString>& number);

} // namespace vantrel
