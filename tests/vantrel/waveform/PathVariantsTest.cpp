/*
 * Pins down the different spellings under which one audio file may be known: plain path, file URL,
 * and the path with or without a leading "/private". Tables pair an input with the exact list
 * expected from waveformPathVariants or uploadPathVariants, and the comparison covers order as
 * well as content. The symbolic link test works on real files, because a link can only be resolved
 * on disk.
 */
#include "waveform/PathVariants.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// The two spellings look the same but hold five and four code units, so a plain string comparison
// shows whether composition took place.
const QString decomposed = QStringLiteral("Cafe\u0301"); // "e" + combining acute
const QString composed = QStringLiteral("Caf\u00e9");

} // namespace

TEST(PathVariants, ListsTheStoresWrittenFormsInOrder)
{
    struct Row {
        QString path;
        QStringList expected;
    };
    // "/private" is taken off where present and put on where absent. With dot segments, the
    // standardised path comes second, while the URL and the twin keep the segments as written.
    const Row rows[] = {
        {"/Users/op/kick.wav", {"/Users/op/kick.wav", "file:///Users/op/kick.wav", "/private/Users/op/kick.wav"}},
        {"/private/var/show/a.wav",
         {"/private/var/show/a.wav", "file:///private/var/show/a.wav", "/var/show/a.wav"}},
        {"/Users/op/A B.wav", {"/Users/op/A B.wav", "file:///Users/op/A%20B.wav", "/private/Users/op/A B.wav"}},
        {"file:///Users/op/A%20B.wav",
         {"file:///Users/op/A%20B.wav", "/Users/op/A B.wav", "/private/Users/op/A B.wav"}},
        {"/show/./sub/../a.wav",
         {"/show/./sub/../a.wav", "/show/a.wav", "file:///show/./sub/../a.wav", "/private/show/./sub/../a.wav"}},
        {"  /show/a.wav\n", {"/show/a.wav", "file:///show/a.wav", "/private/show/a.wav"}},
        {"/show/" + decomposed + ".wav",
         {"/show/" + composed + ".wav", "file:///show/Caf%C3%A9.wav", "/private/show/" + composed + ".wav"}},
        {" \n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(waveformPathVariants(row.path), row.expected);
    }
}

TEST(PathVariants, ResolvesSymbolicLinksOfExistingFiles)
{
    QTemporaryDir dir;
    // The temporary folder may itself lie behind a link, so its canonical path is used to keep the
    // expected strings equal to resolved ones.
    const QString real = QDir(dir.path()).canonicalPath() + "/real.wav";
    QFile(real).open(QIODevice::WriteOnly);
    const QString link = QDir(dir.path()).canonicalPath() + "/link.wav";
    ASSERT_TRUE(QFile::link(real, link));

    EXPECT_TRUE(waveformPathVariants(link).contains(real));
    const QStringList upload = uploadPathVariants(link);
    // The resolved target adds its path and its twin, but only the link itself gets a file URL.
    EXPECT_EQ(upload, (QStringList{link, real, "file://" + link, "/private" + link, "/private" + real}));
}

TEST(PathVariants, UploadFormsHoldBothPrivateTwins)
{
    struct Row {
        QString path;
        QStringList expected;
    };
    const Row rows[] = {
        {"/Users/op/kick.wav", {"/Users/op/kick.wav", "file:///Users/op/kick.wav", "/private/Users/op/kick.wav"}},
        {"/private/tmp/x.wav", {"/private/tmp/x.wav", "file:///private/tmp/x.wav", "/tmp/x.wav"}},
        // Only a whole "/private" folder is a twin: "/privateer" is a folder of its own.
        {"/privateer/x.wav", {"/privateer/x.wav", "file:///privateer/x.wav", "/private/privateer/x.wav"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(uploadPathVariants(row.path), row.expected);
    }
}

TEST(PathVariants, FileNameIsTheLowerCasedComposedLastComponent)
{
    // A trailing slash is passed over, so "/Volumes/A/folder/" gives "folder", while "/" and the
    // empty path have no component and give an empty name.
    const std::pair<QString, QString> rows[] = {
        {"/Volumes/A/Kick.WAV", "kick.wav"},
        {"/Volumes/A/folder/", "folder"},
        {"relative.wav", "relative.wav"},
        {"/show/" + decomposed + ".WAV", composed.toLower() + ".wav"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [path, name] : rows) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(waveformFileName(path), name);
    }
}
