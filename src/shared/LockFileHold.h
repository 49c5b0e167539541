#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace vantrel {

// Whether anyone holds a lock file made by QLockFile. The process id written in the file says
// who made it, not who holds it: a program killed while it held the lock leaves the file, and
// its id may later be another running program's. QLockFile also keeps a file lock (flock) on
// the file for as long as it holds it, which the system ends with the process: that is what
// tells a held lock from one left behind. Blocking file calls: not for the main thread.
class LockFileHold {
public:
    // One file (not its path: a path can name a new file the next moment).
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 changedNs = 0; // a new file with a freed inode number has another change time
        bool operator==(const Identity&) const = default;
    };

    // The file at `path` when it exists and no process holds its file lock; nothing when one
    // does, when there is no such file, or when this file system cannot tell (no file locks).
    static std::optional<Identity> unheld(const QString& path);

    // Removes the file at `path` when it is still `file` and no process holds it, holding its
    // file lock meanwhile, as QLockFile does for a stale lock, so no other remover or holder
    // comes between. True when it was removed.
    static bool removeUnheld(const QString& path, const Identity& file);
};

} // namespace vantrel
