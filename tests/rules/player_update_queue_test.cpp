/*
 * Checks how BasicPlayerUpdateQueue numbers player steps that arrive by stream and by datagram,
 * and how it later trims a steady backlog. Stream pushes add a step with a repeat count after
 * stream_count. Datagram pushes carry runs of steps and the number of their first step. Steps
 * whose numbers are already known are skipped, and a datagram that would leave a gap is ignored.
 * The queue holds at most queue_limit entries and saturates at the largest uint64 instead of
 * wrapping. take hands out the oldest entry and its number, and trim uses depth samples to drop
 * old entries.
 */
#include "rules/player_update_queue.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {
using namespace skarvelons::rules;
using player_update_queue::DepthSample;

// The smallest step type the queue template needs: a value that can be compared.
struct Step {
    int v = 0;
    bool operator==(const Step&) const = default;
};
using Queue = BasicPlayerUpdateQueue<Step>;
using Runs = std::vector<std::pair<Step, std::uint8_t>>;
// take returns this step, numbered 0, before any step has arrived.
constexpr Step neutral{-1};
constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// Lists the numbers of the queued entries in order, to compare with expected sequences.
std::vector<std::uint64_t> numbers(const Queue& q) {
    std::vector<std::uint64_t> out;
    for (const auto& e : q.entries) out.push_back(e.number);
    return out;
}

// Once the queue is empty again, take keeps returning the last step taken with its number, here
// step 7 numbered 2.
TEST(PlayerUpdateQueue, EmptyQueueRepeatsTheNeutralStepThenTheLastStep) {
    Queue q{neutral};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.take(), std::pair(neutral, std::uint64_t{0}));
    q.push_stream(Step{7}, 2);
    EXPECT_EQ(q.take(), std::pair(Step{7}, std::uint64_t{1}));
    EXPECT_EQ(q.take(), std::pair(Step{7}, std::uint64_t{2}));
    EXPECT_EQ(q.take(), std::pair(Step{7}, std::uint64_t{2}));
    EXPECT_EQ(q.take(), std::pair(Step{7}, std::uint64_t{2}));
}

TEST(PlayerUpdateQueue, StreamAndDatagramNumberStepsTogether) {
    Queue q{neutral};
    q.push_stream(Step{1}, 3);
    EXPECT_EQ(numbers(q), (std::vector<std::uint64_t>{1, 2, 3}));
    // stream_count counts steps numbered from the stream, 3 after the first push.
    q.push_stream(Step{9}, 0);  // a count of 0 changes nothing
    EXPECT_EQ(q.stream_count, 3u);

    // First number 2, four steps: 2 and 3 are known, 4 and 5 are new.
    q.push_datagram(Runs{{Step{2}, 1}, {Step{3}, 2}, {Step{4}, 1}}, 2);
    EXPECT_EQ(numbers(q), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(q.entries[3].step, Step{3});
    EXPECT_EQ(q.entries[4].step, Step{4});
    EXPECT_EQ(q.latest, 5u);
    EXPECT_EQ(q.stream_count, 3u);
    EXPECT_EQ(q.last, Step{4});
    EXPECT_EQ(q.last_number, 5u);

    // The stream's copies of 4 and 5 are skipped; 6 and 7 are new.
    q.push_stream(Step{5}, 2);
    EXPECT_EQ(q.entries.size(), 5u);
    q.push_stream(Step{6}, 2);
    EXPECT_EQ(numbers(q), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(q.entries.back().step, Step{6});
    EXPECT_EQ(q.stream_count, 7u);
    EXPECT_EQ(q.latest, 7u);
}

// Five steps numbered 1 to 5 arrive by datagram first.
TEST(PlayerUpdateQueue, DatagramFirstThenStreamOnlyCounts) {
    Queue q{neutral};
    q.push_datagram(Runs{{Step{1}, 5}}, 1);
    EXPECT_EQ(numbers(q), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    // The later stream copies of 1 to 5 only raise stream_count; the queued steps stay those of
    // the datagram.
    q.push_stream(Step{2}, 5);
    EXPECT_EQ(numbers(q), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(q.stream_count, 5u);
    EXPECT_EQ(q.latest, 5u);
    EXPECT_EQ(q.last, Step{1});
}

TEST(PlayerUpdateQueue, DatagramLeavingAGapIsDroppedWhole) {
    Queue q{neutral};
    q.push_stream(Step{1}, 5);
    // With latest 5, a datagram starting at 10 would leave 6 to 9 unknown, so none of it is kept
    // and the stream goes on at 6.
    q.push_datagram(Runs{{Step{2}, 3}}, 10);
    EXPECT_EQ(q.latest, 5u);
    EXPECT_EQ(q.entries.size(), 5u);
    q.push_stream(Step{3}, 2);
    EXPECT_EQ(q.entries[5].number, 6u);
    EXPECT_EQ(q.entries[6].number, 7u);
    EXPECT_EQ(q.entries[6].step, Step{3});

    // Old datagrams, empty runs and number 0 add nothing known twice.
    q.push_datagram(Runs{{Step{4}, 7}}, 1);
    q.push_datagram(Runs{{Step{4}, 0}, {Step{4}, 0}}, 8);
    // A first number of 0 is ignored, since numbering starts at 1.
    q.push_datagram(Runs{{Step{4}, 8}}, 0);
    EXPECT_EQ(q.latest, 7u);
    EXPECT_EQ(q.entries.size(), 7u);
}

TEST(PlayerUpdateQueue, FullQueueCountsStepsWithoutQueueingThem) {
    Queue q{neutral};
    // Fills the queue exactly to queue_limit, 14400 entries numbered 1 to 14400.
    q.push_stream(Step{1}, player_update_queue::queue_limit);
    ASSERT_EQ(q.entries.size(), 14400u);
    // The stream covers 14401 to 14403 and the datagram 14404 and 14405. latest, last and
    // last_number follow them although nothing is queued.
    q.push_stream(Step{2}, 3);
    q.push_datagram(Runs{{Step{3}, 2}}, 14404);
    EXPECT_EQ(q.entries.size(), 14400u);
    EXPECT_EQ(q.entries.back().number, 14400u);
    EXPECT_EQ(q.latest, 14405u);
    EXPECT_EQ(q.last, Step{3});
    EXPECT_EQ(q.last_number, 14405u);

    // Room made by taking is filled by later steps, numbered on.
    q.take();
    q.push_stream(Step{4}, 3);  // 14404 and 14405 came by datagram already
    EXPECT_EQ(q.entries.size(), 14400u);
    EXPECT_EQ(q.entries.back().number, 14406u);
}

TEST(PlayerUpdateQueue, HugeRepeatCountsSaturateInsteadOfWrapping) {
    Queue q{neutral};
    q.push_stream(Step{1}, 2);
    // 2 plus max_u64 saturates at max_u64 instead of wrapping, and only the 14398 free slots are
    // filled, numbered 3 to 14400.
    q.push_stream(Step{2}, max_u64);  // bounded work: only the room is filled
    EXPECT_EQ(q.entries.size(), 14400u);
    EXPECT_EQ(q.stream_count, max_u64);
    EXPECT_EQ(q.latest, max_u64);
    EXPECT_EQ(q.last_number, max_u64);
    EXPECT_EQ(q.entries.back().number, 14400u);

    // Nothing more can be numbered, and nothing wraps back to small numbers.
    q.push_stream(Step{3}, max_u64);
    q.push_stream(Step{3}, 1);
    q.push_datagram(Runs{{Step{4}, 255}}, max_u64);
    q.push_datagram(Runs{{Step{4}, 255}}, 0);
    EXPECT_EQ(q.latest, max_u64);
    EXPECT_EQ(q.last, Step{2});
    EXPECT_EQ(q.entries.size(), 14400u);
    for (std::size_t i = 1; i < q.entries.size(); ++i) {
        ASSERT_LT(q.entries[i - 1].number, q.entries[i].number);
    }

    // A datagram reaching the largest number stops there.
    Queue d{neutral};
    // This only sets stream_count to max_u64 - 2; the clear drops the entries that push made so
    // that the datagram's own entries can be seen.
    d.push_stream(Step{1}, max_u64 - 2);
    d.entries.clear();
    // The run of 255 steps from max_u64 - 1 fits only two numbers before the largest, so it stops
    // at max_u64.
    d.push_datagram(Runs{{Step{5}, 255}}, max_u64 - 1);
    EXPECT_EQ(d.latest, max_u64);
    EXPECT_EQ(numbers(d), (std::vector<std::uint64_t>{max_u64 - 1, max_u64}));
}

TEST(PlayerUpdateQueueTrim, TrimCountFollowsMeanAndSpread) {
    struct Case {
        const char* name;
        std::vector<float> depths;  // equal weights
        std::size_t queued;
        std::size_t expected;
    };
    const Case cases[] = {
        {"steady 5", {5, 5, 5}, 10, 3},
        {"steady 5, few queued", {5, 5, 5}, 2, 2},
        {"alternating 1 and 9", {1, 9, 1, 9}, 10, 0},
        {"at the threshold", {2.25f, 2.25f}, 10, 0},
        {"just over the threshold", {3, 3}, 10, 1},
        {"negative depths", {-3, -3}, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<DepthSample> samples;
        float sum = 0.0f, weight = 0.0f;
        for (float d : c.depths) {
            samples.push_front(DepthSample{d, 0.01f});
            sum += d * 0.01f;
            weight += 0.01f;
        }
        EXPECT_EQ(player_update_queue::trim_count(samples, sum, weight, c.queued), c.expected);
    }
    EXPECT_EQ(player_update_queue::trim_count({}, 0.0f, 0.0f, 10), 0u);
}

TEST(PlayerUpdateQueueTrim, SteadyBacklogIsTrimmedFromTheFront) {
    Queue q{neutral};
    q.push_stream(Step{0}, 5);
    // Moving sample_mark up to latest means the next step to arrive is sampled with the five older
    // steps waiting before it.
    q.sample_mark = q.latest;  // the five are old: the next arrival sees them waiting
    q.push_stream(Step{1}, 1);
    // Records one sample of depth 5, moves sample_mark on to 6, and drops entries 1 to 3 from the
    // front.
    q.trim(1.0f / 96.0f);
    ASSERT_EQ(q.samples.size(), 1u);
    EXPECT_EQ(q.samples.front().depth, 5.0f);
    EXPECT_EQ(q.sample_mark, 6u);
    // Mean 5, no spread: drop ceil(5 - 2.25) = 3 of the oldest.
    EXPECT_EQ(numbers(q), (std::vector<std::uint64_t>{4, 5, 6}));

    // No new step since the last sample: only time passes.
    q.trim(0.25f);
    // Without a new arrival no sample is added, and the time goes into since_sample.
    EXPECT_EQ(q.samples.size(), 1u);
    EXPECT_FLOAT_EQ(q.since_sample, 0.25f);
    EXPECT_EQ(q.entries.size(), 3u);
}

TEST(PlayerUpdateQueueTrim, KeepsAtMost256SamplesAndOneSecondOfWeight) {
    Queue q{neutral};
    // One new step and 0.001 seconds per sample: after 300 rounds the count limit keeps 256
    // samples, whose weights sum to 0.256.
    for (int i = 0; i < 300; ++i) {
        q.push_stream(Step{i}, 1);
        q.take();
        q.trim(0.001f);
    }
    EXPECT_EQ(q.samples.size(), 256u);
    EXPECT_NEAR(q.weight_sum, 0.256f, 1e-4f);

    // At 1/32 second each, 32 samples make a second, so the weight limit drops old samples long
    // before the count limit does.
    for (int i = 0; i < 40; ++i) {
        q.push_stream(Step{i}, 1);
        q.take();
        q.trim(1.0f / 32.0f);
    }
    EXPECT_LE(q.weight_sum, 1.0f);
    EXPECT_LT(q.samples.size(), 40u);
}

// 1.2 seconds pass with no new step, and the next sample carries all of that time.
TEST(PlayerUpdateQueueTrim, LongSilenceDropsEverySample) {
    Queue q{neutral};
    q.push_stream(Step{0}, 8);
    q.trim(0.01f);
    ASSERT_EQ(q.samples.size(), 1u);
    q.trim(0.6f);
    q.trim(0.6f);
    q.push_stream(Step{1}, 1);
    const std::size_t queued = q.entries.size();
    q.trim(0.01f);  // one sample of weight 1.21 on its own exceeds a second
    EXPECT_TRUE(q.samples.empty());
    EXPECT_EQ(q.depth_sum, 0.0f);
    EXPECT_EQ(q.weight_sum, 0.0f);
    EXPECT_EQ(q.since_sample, 0.0f);
    // With no samples left, trim drops no entry, so the queue keeps what it had.
    EXPECT_EQ(q.entries.size(), queued);
}

}  // namespace
