// The login item as an XDG autostart entry, read back as a desktop session reads it.
#include "uploader/app/LoginItemService.h"

#include "uploader/app/ContentView.h"
#include "uploader/app/LineLimitedText.h"

#include "FakePlatform.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace uploader;

namespace {

// The program of an Exec value as a desktop reads it: the string escapes undone, then the
// quoting, then "%%". Empty when the value holds more than one argument.
QString execProgram(const QString& value)
{
    // The two layers have to be undone in this order. Inside quotes, four backslashes in the file
    // become two here and one after the quoting pass, which is how a single backslash in a path is
    // stored.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const QChar next = value[++i];
        unescaped += next == u's'   ? QChar(u' ')
                     : next == u'n' ? QChar(u'\n')
                     : next == u't' ? QChar(u'\t')
                     : next == u'r' ? QChar(u'\r')
                                    : next;
    }
    QStringList arguments;
    QString current;
    bool quoted = false;
    // Kept apart from current being empty, so that a quoted empty string still counts as an
    // argument.
    bool inArgument = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < unescaped.size())
                current += unescaped[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u'"') {
            // A quote may open in the middle of an argument and joins on to it: a"b c" reads as
            // the one argument ab c.
            quoted = inArgument = true;
        } else if (c == u' ') {
            // Without this check a run of several spaces would add empty arguments.
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.append(current);
    // A path whose spaces were left unquoted splits into several arguments and comes back empty,
    // so it cannot match the expected program. A stored 100%% becomes 100%.
    return arguments.size() == 1 ? arguments[0].replace("%%", "%") : QString();
}

// Returns the first matching line of the whole file without regard to groups. A missing file and a
// missing key both give an empty string.
QString entryValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    return {};
}

// For its lifetime this thread writes files as its owner would, without root's override of
// permissions, so a read-only folder refuses writes as it does for every user.
class NoPermissionOverride {
public:
    NoPermissionOverride()
    {
        // If the capabilities cannot be read, m_changed stays false and the destructor leaves the
        // thread alone.
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // All three capabilities have numbers below 32, so they sit in the first element. Only the
        // effective set is reduced; the permitted set keeps them, which is what allows the
        // destructor to raise them again.
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_changed = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~NoPermissionOverride()
    {
        if (m_changed)
            syscall(SYS_capset, &m_header, m_saved);
    }

private:
    // A pid of 0 means the calling thread, so other threads keep their capabilities.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits each 64-bit set over two 32-bit structures, and the kernel fills both. A
    // single one would be written past its end.
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

} // namespace

TEST(XdgAutostartLoginItemTest, WritesAnEntryThatStartsThisVeryPathAndRemovesIt)
{
    QTemporaryDir home;
    // Neither part of this path exists yet, so the first setEnabled(true) has to create the
    // folders as well.
    const QString folder = home.filePath("config/autostart");
    // Between them the paths hold the characters that need care in an Exec value: spaces, both
    // kinds of quote, a backslash, a dollar sign, a backtick and a percent sign. The programs
    // themselves do not exist and need not.
    const QString programs[] = {
        home.filePath("Show Tools/it's \"here\"/vantrel-uploader"),
        home.filePath("a\\b $HOME `x` 100%/vantrel uploader"),
    };
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        XdgAutostartLoginItem item(program, folder);
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        EXPECT_EQ(item.setEnabled(true), std::nullopt);
        EXPECT_EQ(item.status(), LoginItemStatus::enabled);
        EXPECT_EQ(item.filePath(), folder + "/vantrel-uploader.desktop");
        // A round trip: whatever escaping the item chose, reading the value the way a desktop does
        // has to give back the exact path as one argument.
        EXPECT_EQ(execProgram(entryValue(item.filePath(), "Exec")), program);
        EXPECT_EQ(entryValue(item.filePath(), "Type"), "Application");

        EXPECT_EQ(item.setEnabled(false), std::nullopt);
        EXPECT_FALSE(QFile::exists(item.filePath()));
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        EXPECT_EQ(item.setEnabled(false), std::nullopt); // already off
    }
    EXPECT_EQ(XdgAutostartLoginItem::currentProgram(), QCoreApplication::applicationFilePath());
}

TEST(XdgAutostartLoginItemTest, AnEntryTheSessionSkipsCountsAsOff)
{
    QTemporaryDir home;
    XdgAutostartLoginItem item("/usr/bin/vantrel-uploader", home.path());
    // Exec=x is not this item's program, yet the entry counts as enabled, so the status depends on
    // the switches and not on the path. In the last row Hidden belongs to another group and must
    // not switch the entry off.
    const struct {
        const char* text;
        LoginItemStatus status;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=x\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n",
         LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=x\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
         LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", LoginItemStatus::enabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QFile file(item.filePath());
        // Truncating keeps the end of a longer earlier case from staying in the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closing flushes the text, so status() reads the complete entry.
        file.close();
        EXPECT_EQ(item.status(), c.status);
    }
    // Switching on replaces an entry the session skips.
    EXPECT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST(XdgAutostartLoginItemTest, AReadOnlyFolderGivesTheErrorAsTheWindowsRedNote)
{
    QTemporaryDir home;
    const QString folder = home.filePath("autostart");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder can still be entered and listed, but nothing can be created in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    XdgAutostartLoginItem item("/usr/bin/vantrel-uploader", folder);

    test::ModelWorld world;
    test::FakeActivationPolicy policy;
    ContentView view({&world.model, &item, &policy, &world.defaults, true});
    view.show();
    {
        // The scope holds only the click, so the thread has its capabilities back before the
        // checks run.
        NoPermissionOverride asOwner;
        view.launchToggle()->click();
    }
    EXPECT_FALSE(view.launchToggle()->isChecked());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    // Stops here when there is no error, since the lines below dereference it.
    ASSERT_TRUE(view.launchError().has_value());
    EXPECT_TRUE(view.launchError()->contains(item.filePath())) << view.launchError()->toStdString();
    EXPECT_EQ(view.note()->text(), *view.launchError());
    EXPECT_EQ(view.note()->palette().color(QPalette::WindowText), QColor(Qt::red));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(XdgAutostartLoginItemTest, AnEntryThatCannotBeRemovedStaysOnWithTheError)
{
    QTemporaryDir home;
    const QString folder = home.filePath("autostart");
    XdgAutostartLoginItem item("/usr/bin/vantrel-uploader", folder);
    // The entry has to be in place before the folder is locked, or there would be nothing to
    // remove.
    ASSERT_EQ(item.setEnabled(true), std::nullopt);
    // Deleting a file needs write permission on its folder, not on the file, so locking the folder
    // is enough.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // Declared outside the scope so the result outlives the reduced capabilities.
    std::optional<QString> error;
    {
        NoPermissionOverride asOwner;
        error = item.setEnabled(false);
    }
    // Restored before the first ASSERT, which could leave the test early. Clearing the temporary
    // folder has to delete the entry, and that needs write permission here.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(error.has_value());
    // The text and the path are fixed; the system's reason after them is left open.
    EXPECT_TRUE(error->startsWith("无法删除 " + item.filePath())) << error->toStdString();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}
