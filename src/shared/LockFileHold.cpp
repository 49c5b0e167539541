#include "LockFileHold.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

LockFileHold::Identity identityOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino,
            qint64(info.st_ctim.tv_sec) * 1000000000 + qint64(info.st_ctim.tv_nsec)};
}

// The file at `path`, open with its file lock taken; -1 when it is held, gone or cannot be locked.
int openLocked(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::optional<LockFileHold::Identity> LockFileHold::unheld(const QString& path)
{
    const int fd = openLocked(QFile::encodeName(path));
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd); // lets go of the file lock at once
    if (!known)
        return std::nullopt;
    return identityOf(info);
}

bool LockFileHold::removeUnheld(const QString& path, const Identity& file)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = openLocked(name);
    if (fd < 0)
        return false;
    struct stat opened {};
    struct stat named {};
    const bool same = ::fstat(fd, &opened) == 0 && identityOf(opened) == file &&
                      ::stat(name.constData(), &named) == 0 && identityOf(named) == file;
    const bool removed = same && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace vantrel
