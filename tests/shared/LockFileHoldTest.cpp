#include "shared/LockFileHold.h"

#include "support/TestUtil.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using vantrel::LockFileHold;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

// A lock file is held while some process keeps its file lock, whatever the file says: a
// QLockFile of this process or of another. One left behind by a killed program is held by no
// one, and it is removed only while it is still the file that was seen.
TEST(LockFileHoldTest, TellsAHeldLockFromOneLeftBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json.lock");
    EXPECT_FALSE(LockFileHold::unheld(path)); // no file

    {
        QLockFile held(path);
        ASSERT_TRUE(held.tryLock(0));
        EXPECT_FALSE(LockFileHold::unheld(path));
        EXPECT_FALSE(LockFileHold::removeUnheld(path, {}));
    }
    EXPECT_FALSE(QFile::exists(path));

    {
        // Another program in the middle of a save, killed there: its lock file stays behind.
        QProcess holder;
        holder.start(DEFAULTS_PEER_PATH, {dir.filePath("defaults.json"), "60000"});
        ASSERT_TRUE(holder.waitForStarted());
        ASSERT_TRUE(vantrel::test::waitUntil([&] { return holder.canReadLine(); }, 10000));
        ASSERT_EQ(holder.readLine(), "locked\n");
        EXPECT_FALSE(LockFileHold::unheld(path));
        holder.kill();
        ASSERT_TRUE(holder.waitForFinished(5000));
        const auto left = LockFileHold::unheld(path);
        ASSERT_TRUE(left);
        EXPECT_TRUE(LockFileHold::removeUnheld(path, *left));
        EXPECT_FALSE(QFile::exists(path));
    }

    // Seen unheld, then replaced by a new lock: the new one stays.
    ASSERT_TRUE(writeFile(path, "4242\nvantrel\nhost\n"));
    const auto seen = LockFileHold::unheld(path);
    ASSERT_TRUE(seen);
    // Made beside it, so it is another file for certain, then put in its place.
    ASSERT_TRUE(writeFile(path + ".new", "4243\nvantrel\nhost\n"));
    const QByteArray from = QFile::encodeName(path + ".new"), to = QFile::encodeName(path);
    ASSERT_EQ(::rename(from.constData(), to.constData()), 0);
    EXPECT_FALSE(LockFileHold::removeUnheld(path, *seen));
    EXPECT_TRUE(QFile::exists(path));
    const auto now = LockFileHold::unheld(path);
    ASSERT_TRUE(now);
    EXPECT_NE(*now, *seen);
}
