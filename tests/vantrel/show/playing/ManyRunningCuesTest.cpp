// A group of a hundred cues started at once, as a show fires its stems or ambience beds, against
// the QLab stand-in in both of QLab's running-cue forms: every cue is named within two seconds of
// poll ticks (four with a fifth of the replies lost), QLab's receive buffer never overflows, and
// neither the cue list nor the group is ever listed as playing.
#include "StandInFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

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
        return QString("Ambience bed %1 — 城市夜景，远处的车流与风声 ").arg(i).repeated(4).trimmed();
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
    const QJsonObject group{{"uniqueID", "G1"}, {"number", "1"},     {"name", "Storm"},
                            {"type", "Group"},  {"groupMode", "all"}, {"cues", cues}};
    const QJsonObject list{{"uniqueID", "L1"}, {"name", "Main Cue List"}, {"cues", QJsonArray{group}}};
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

INSTANTIATE_TEST_SUITE_P(
    Forms, ManyRunningCuesTest,
    ::testing::Values(Form{"Nested", false, 0, 20}, Form{"AllChildren", true, 0, 20},
                      Form{"NestedLosingAFifth", false, 0.2, 40},
                      Form{"AllChildrenLosingAFifth", true, 0.2, 40}),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

} // namespace
