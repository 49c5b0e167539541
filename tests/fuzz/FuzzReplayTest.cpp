// Every saved input of every fuzz target through the target's entry function: the corpus that
// make fuzz starts from, and in regress/ the inputs of findings that were fixed.
#include "FuzzEntries.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using vantrel::fuzz::Target;

class FuzzReplayTest : public ::testing::TestWithParam<Target> {};

QStringList savedInputs(const QString& folder)
{
    QStringList paths;
    const QDir dir(QStringLiteral(VANTREL_FUZZ_INPUTS) + "/" + folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

TEST_P(FuzzReplayTest, SavedInputsRunCleanly)
{
    const Target target = GetParam();
    const QStringList corpus = savedInputs(QStringLiteral("corpus/") + target.name);
    EXPECT_FALSE(corpus.isEmpty()) << "no corpus for " << target.name;
    for (const QString& path : corpus + savedInputs(QStringLiteral("regress/") + target.name)) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        target.run(input);
        vantrel::fuzz::runPostedWork();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest,
                         ::testing::ValuesIn(vantrel::fuzz::targets().begin(),
                                             vantrel::fuzz::targets().end()),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
