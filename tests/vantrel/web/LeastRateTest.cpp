// The least average rate of a body or an answer: when it falls behind, when it is too slow.
#include "web/LeastRate.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace vantrel;
using namespace std::chrono_literals;

TEST(LeastRate, FallsBehindWithinTheLeadAndIsTooSlowAfterTheGrace)
{
    const LeastRate::Rule rule{2048, 10s, 1s, 0s, 2048};
    const Clock::TimePoint start{};
    struct Row {
        const char* name;
        std::vector<std::pair<Scheduler::Duration, std::int64_t>> moved; // when, how many bytes
        Scheduler::Duration behindFrom;
        Scheduler::Duration tooSlowFrom;
    };
    const Row rows[] = {
        {"nothing moved", {}, 0s, 10s},
        {"a second's worth", {{0s, 2048}}, 1s, 10s},
        {"a second's worth after the start", {{3s, 2048}}, 1s, 10s},
        {"twenty seconds' worth at once counts a second ahead", {{0s, 40960}}, 1s, 20s},
        {"at the rate", {{500ms, 1024}, {1s, 1024}, {1500ms, 1024}, {2s, 1024}}, 2s, 10s},
        {"what stops falls behind within the lead, however much it moved before",
         {{0s, 40960}, {5s, 2048}},
         2s,
         21s},
        {"bursts far apart, each worth their time", {{0s, 2048}, {4s, 8192}}, 5s, 10s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LeastRate rate(rule);
        EXPECT_FALSE(rate.behindFrom()) << "not started";
        rate.start(start);
        for (const auto& [at, bytes] : row.moved)
            rate.count(bytes, start + at);
        EXPECT_EQ(rate.behindFrom(), std::optional(start + row.behindFrom));
        EXPECT_EQ(rate.tooSlowFrom(), std::optional(start + row.tooSlowFrom));
    }

    // Begun ahead: a second's worth seen a tenth of a second in counts from then.
    // Without it, what has been seen pays for its own time alone.
    LeastRate ahead(LeastRate::Rule{2048, 10s, 1s, 500ms, 2048});
    ahead.start(start);
    EXPECT_EQ(ahead.behindFrom(), std::optional(start + 500ms));
    EXPECT_EQ(ahead.behindWithoutStartAheadFrom(), std::optional(start));
    ahead.count(2048, start + 100ms);
    EXPECT_EQ(ahead.behindFrom(), std::optional(start + 1100ms));
    EXPECT_EQ(ahead.behindWithoutStartAheadFrom(), std::optional(start + 1s));
    ahead.count(1024, start + 200ms);
    EXPECT_EQ(ahead.behindWithoutStartAheadFrom(), std::optional(start + 1200ms)) << "the lead";
    EXPECT_EQ(ahead.tooSlowFrom(), std::optional(start + 10s));

    // A floor below the rate: what moves between the two falls behind, and is never too slow.
    LeastRate floored(LeastRate::Rule{32768, 10s, 1s, 0s, 2048});
    floored.start(start);
    for (int second = 0; second < 40; ++second) // 16 KiB/s
        floored.count(16384, start + second * 1s);
    EXPECT_EQ(floored.behindFrom(), std::optional(start + 20s));
    EXPECT_EQ(floored.tooSlowFrom(), std::optional(start + 320s));
    LeastRate trickle(LeastRate::Rule{32768, 10s, 1s, 0s, 2048});
    trickle.start(start);
    trickle.count(6144, start + 1s);
    EXPECT_EQ(trickle.tooSlowFrom(), std::optional(start + 10s)) << "below the floor";

    LeastRate none(LeastRate::Rule{0, 10s, 1s});
    none.start(start);
    none.count(1, start);
    EXPECT_FALSE(none.behindFrom()) << "no rate holds to nothing";
    EXPECT_FALSE(none.behindWithoutStartAheadFrom());
    EXPECT_FALSE(none.tooSlowFrom());
}
