#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantrel {

// One release in an appcast feed (RSS 2.0 with the Sparkle namespace).
struct AppcastItem {
    QString title;
    QString version;        // compared with the running program's version
    QString displayVersion; // shown to the operator; the version when the feed gives none
    QUrl releaseNotesLink;  // https only; empty when the feed gives none that qualifies
};

struct AppcastReading {
    std::optional<AppcastItem> newest; // the item with the highest version
    QString error;                     // why there is none
};

// Reads a feed. Items without a usable version are skipped; a feed that is not well-formed RSS,
// or has no item with a version, gives an error. The feed is untrusted: texts are bounded,
// links other than https are dropped, and nothing in it is fetched or run.
AppcastReading readAppcast(const QByteArray& feed);

// Orders two version texts: negative when a is older, 0 when equal, positive when newer.
// Numbers compare by value ("1.10" > "1.9"), missing trailing numbers count as 0 ("1.0" equals
// "1.0.0"), a number is newer than letters in its place, and letters after the common part mark
// a pre-release ("1.0b2" < "1.0").
int compareVersions(const QString& a, const QString& b);

} // namespace vantrel
