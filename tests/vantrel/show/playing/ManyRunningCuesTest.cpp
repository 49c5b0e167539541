// A group of a hundred cues started at once, as a show fires its stems or ambience beds, against
// the QLab stand-in in both of QLab's running-cue forms: every cue is named within two seconds of
// poll ticks (four with a fifth of the replies lost), QLab's receive buffer never overflows, and
// neither the cue list nor the group is ever listed as playing. Then under a bed: cues started
// while another cue of their list plays are named as soon.
#include "StandInFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr int cueCount = 100;

QString cueID(int i)
{
    return QString("A%1").arg(i, 3, 10, QLatin1Char('0'));
}

// Names of every kind a show has: Chinese, Latin, both, and long.
QString nameOf(int i)
{
    switch (i % 4) {
    case 0:
        return QString("雨声 %1").arg(i);
    case 1:
        return QString("Rain stem %1").arg(i);
    case 2:
        return QString("雷声 Thunder 第%1轨").arg(i);
    default:
        return QString("Ambience bed %1 — 城市夜景，远处的车流与风声 ")
            .arg(i)
            .repeated(4)
            .trimmed();
    }
}

QByteArray hundredCueGroup()
{
    QJsonArray cues;
    for (int i = 1; i <= cueCount; ++i) {
        cues.append(QJsonObject{{"uniqueID", cueID(i)},
                                {"number", "1." + QString::number(i)},
                                {"name", nameOf(i)},
                                {"type", "Audio"},
                                {"duration", 60}});
    }
    const QJsonObject group{{"uniqueID", "G1"}, {"number", "1"},      {"name", "Storm"},
                            {"type", "Group"},  {"groupMode", "all"}, {"cues", cues}};
    const QJsonObject list{
        {"uniqueID", "L1"}, {"name", "Main Cue List"}, {"cues", QJsonArray{group}}};
    return QJsonDocument(QJsonObject{{"uniqueID", "WS-MANY"},
                                     {"displayName", "Many.qlab5"},
                                     {"cueLists", QJsonArray{list}}})
        .toJson(QJsonDocument::Compact);
}

struct Form {
    const char* name;
    bool containersListAllChildren;
    double dropRate;
    int tickLimit; // to name them all
};

struct ManyRunningCuesTest : StandInFixture, ::testing::WithParamInterface<Form> {
    // How many playing cues show their own name; fails the test if a container is listed.
    int namedCues()
    {
        int named = 0;
        for (const PlayingCue& cue : model->playingCues.get()) {
            EXPECT_NE(cue.id, "L1") << "the cue list listed as playing";
            EXPECT_NE(cue.id, "G1") << "the group listed as playing";
            const int i = cue.id.mid(1).toInt();
            named += cue.id.startsWith('A') && cue.name == nameOf(i);
        }
        return named;
    }
};

TEST_P(ManyRunningCuesTest, AHundredCuesStartedAtOnceAreAllNamed)
{
    const Form form = GetParam();
    QString error;
    auto workspace = qlabsim::Workspace::fromJson(hundredCueGroup(), &error);
    ASSERT_TRUE(workspace) << error.toStdString();
    startStandIn(std::move(*workspace));
    ASSERT_FALSE(HasFatalFailure());
    qlab->setContainersListAllChildren(form.containersListAllChildren);
    connectModel();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 3; ++i)
        tick();
    if (form.dropRate > 0)
        qlab->setReplyDropRate(form.dropRate, 6301, qlabsim::DropDraw::PerAddress);
    const std::uint64_t lostBefore = qlab->udpReceiveDrops().value_or(0);

    ASSERT_TRUE(qlab->startCue("G1"));
    int ticks = 0;
    while (namedCues() < cueCount && ticks < 100) {
        tick();
        ++ticks;
    }
    EXPECT_LE(ticks, form.tickLimit);
    EXPECT_EQ(namedCues(), cueCount);
    // Playing on: still all of them, never a container.
    for (int i = 0; i < 30; ++i) {
        tick();
        EXPECT_EQ(int(model->playingCues.get().size()), cueCount);
        namedCues();
    }
    EXPECT_EQ(qlab->udpReceiveDrops().value_or(0), lostBefore) << "datagrams lost at QLab";
}

INSTANTIATE_TEST_SUITE_P(Forms, ManyRunningCuesTest,
                         ::testing::Values(Form{"Nested", false, 0, 20},
                                           Form{"AllChildren", true, 0, 20},
                                           Form{"NestedLosingAFifth", false, 0.2, 40},
                                           Form{"AllChildrenLosingAFifth", true, 0.2, 40}),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

// A bed plays in a list of five hundred cues; a GO starts a group of forty stems, then single
// cues start one at a time across the list. In QLab's full form the playing list lists all its
// children, idle ones too, which say they are idle: each started cue is named within two seconds
// of ticks (the group) or half a second (a single cue); four with a fifth of the replies lost.
QByteArray bedList()
{
    QJsonArray stems;
    for (int i = 1; i <= 40; ++i)
        stems.append(QJsonObject{{"uniqueID", QString("S%1").arg(i, 2, 10, QLatin1Char('0'))},
                                 {"name", nameOf(i)},
                                 {"type", "Audio"},
                                 {"duration", 120}});
    QJsonArray cues{
        QJsonObject{
            {"uniqueID", "BED"}, {"name", "Bed 底噪"}, {"type", "Audio"}, {"duration", 600}},
        QJsonObject{{"uniqueID", "G40"},
                    {"name", "Stems"},
                    {"type", "Group"},
                    {"groupMode", "all"},
                    {"cues", stems}}};
    for (int i = 1; i <= 458; ++i)
        cues.append(QJsonObject{{"uniqueID", QString("X%1").arg(i, 3, 10, QLatin1Char('0'))},
                                {"name", nameOf(i + 1000)},
                                {"type", "Audio"},
                                {"duration", 120}});
    const QJsonObject list{{"uniqueID", "L1"}, {"name", "Main Cue List"}, {"cues", cues}};
    return QJsonDocument(QJsonObject{{"uniqueID", "WS-BED"},
                                     {"displayName", "Bed.qlab5"},
                                     {"cueLists", QJsonArray{list}}})
        .toJson(QJsonDocument::Compact);
}

struct UnderABedTest : StandInFixture, ::testing::WithParamInterface<Form> {
    bool named(const QString& id, const QString& name)
    {
        for (const PlayingCue& cue : model->playingCues.get()) {
            if (cue.id == id)
                return cue.name == name;
        }
        return false;
    }
    // Ticks until every cue of `ids` is named; how many it took (past `limit`: limit + 1).
    int ticksToName(const std::vector<std::pair<QString, QString>>& ids, int limit)
    {
        const auto all = [&] {
            return std::all_of(ids.begin(), ids.end(),
                               [&](const auto& cue) { return named(cue.first, cue.second); });
        };
        int ticks = 0;
        while (!all() && ticks <= limit) {
            tick();
            ++ticks;
        }
        return ticks;
    }
};

TEST_P(UnderABedTest, CuesStartedUnderABedAreNamedAsSoon)
{
    const Form form = GetParam();
    QString error;
    auto workspace = qlabsim::Workspace::fromJson(bedList(), &error);
    ASSERT_TRUE(workspace) << error.toStdString();
    startStandIn(std::move(*workspace));
    ASSERT_FALSE(HasFatalFailure());
    qlab->setContainersListAllChildren(form.containersListAllChildren);
    connectModel();
    ASSERT_FALSE(HasFatalFailure());
    if (form.dropRate > 0)
        qlab->setReplyDropRate(form.dropRate, 7001, qlabsim::DropDraw::PerAddress);
    const std::uint64_t lostBefore = qlab->udpReceiveDrops().value_or(0);

    // The bed plays long enough for its list's idle children to have said so.
    ASSERT_TRUE(qlab->startCue("BED"));
    EXPECT_LE(ticksToName({{"BED", "Bed 底噪"}}, form.tickLimit), form.tickLimit);
    for (int i = 0; i < 100; ++i)
        tick();

    ASSERT_TRUE(qlab->startCue("G40"));
    std::vector<std::pair<QString, QString>> stems;
    for (int i = 1; i <= 40; ++i)
        stems.emplace_back(QString("S%1").arg(i, 2, 10, QLatin1Char('0')), nameOf(i));
    EXPECT_LE(ticksToName(stems, form.tickLimit), form.tickLimit) << "the group of forty";

    const int singleLimit = form.dropRate > 0 ? form.tickLimit : 5;
    for (const int i : {1, 97, 230, 231, 458}) {
        SCOPED_TRACE(i);
        const QString id = QString("X%1").arg(i, 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(qlab->startCue(id.toStdString()));
        EXPECT_LE(ticksToName({{id, nameOf(i + 1000)}}, singleLimit), singleLimit);
        for (int t = 0; t < 5; ++t)
            tick();
    }
    // Everything started is still named, and the list never shows as playing.
    EXPECT_EQ(ticksToName(stems, 0), 0);
    for (const PlayingCue& cue : model->playingCues.get())
        EXPECT_NE(cue.id, "L1");
    EXPECT_EQ(qlab->udpReceiveDrops().value_or(0), lostBefore) << "datagrams lost at QLab";
}

INSTANTIATE_TEST_SUITE_P(Forms, UnderABedTest,
                         ::testing::Values(Form{"Nested", false, 0, 20},
                                           Form{"AllChildren", true, 0, 20},
                                           Form{"AllChildrenLosingAFifth", true, 0.2, 40}),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
