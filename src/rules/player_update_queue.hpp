#pragma once
// The input steps a client has sent and the world has not yet applied. Steps
// arrive twice: reliably and in order on the stream, and again in datagrams
// that may be lost or reordered. Each step number is taken once, from
// whichever path brings it first; the queue is bounded and trims itself so
// that a client's input delay stays short.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

namespace skarvelons::rules {

namespace player_update_queue {

inline constexpr std::size_t queue_limit = 14400;  // 60 s of steps
inline constexpr std::size_t max_samples = 256;
inline constexpr float max_weight = 1.0f;  // seconds of samples kept
inline constexpr float trim_threshold = 2.25f;
inline constexpr float spread_margin = 0.5f;
inline constexpr float spread_factor = 4.0f;

// Input numbers come from the peer: they stop at the largest value rather
// than wrap, so a huge repeat count can never renumber the queue.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                            : a + b;
}

struct DepthSample {
    float depth = 0.0f;
    float weight = 0.0f;
    bool operator==(const DepthSample&) const = default;
};

// How many of the oldest entries the samples ask to drop (0 when none).
// `samples` are newest first, `depth_sum` and `weight_sum` their weighted sums.
std::size_t trim_count(const std::deque<DepthSample>& samples, float depth_sum, float weight_sum,
                       std::size_t queued);

}  // namespace player_update_queue

template <class Step>
class BasicPlayerUpdateQueue {
public:
    struct Entry {
        Step step;
        std::uint64_t number = 0;
        bool operator==(const Entry&) const = default;
    };

    // Oldest first.
    std::deque<Entry> entries;
    // Newest first.
    std::deque<player_update_queue::DepthSample> samples;
    float depth_sum = 0.0f;   // sum of weight × depth over `samples`
    float weight_sum = 0.0f;  // sum of weight over `samples`
    float since_sample = 0.0f;
    Step last;
    std::uint64_t last_number = 0;
    std::uint64_t sample_mark = 0;
    std::uint64_t latest = 0;
    std::uint64_t stream_count = 0;

    explicit BasicPlayerUpdateQueue(Step neutral) : last(std::move(neutral)) {}

    // A (step, repeat count) pair from the stream. The work is bounded by the
    // entries actually appended, whatever the count.
    void push_stream(const Step& step, std::uint64_t count) {
        if (count == 0) return;
        stream_count = player_update_queue::saturating_add(stream_count, count);
        if (stream_count <= latest) return;  // already came by datagram
        append(step, stream_count - latest);
    }

    // The runs of a datagram whose first step has the number `first`; each run
    // is a (step, count) pair. A datagram that would leave a gap is dropped.
    template <class Runs>
    void push_datagram(const Runs& runs, std::uint64_t first) {
        if (first > latest && first - latest > 1) return;
        // Steps numbered up to `latest` have been received already.
        std::uint64_t skip = first <= latest ? player_update_queue::saturating_add(latest - first, 1) : 0;
        for (const auto& [step, count_] : runs) {
            std::uint64_t count = count_;
            if (count <= skip) {
                skip -= count;
                continue;
            }
            append(step, count - skip);
            skip = 0;
        }
    }

    // The next step to apply, with its number; the last received step again
    // when nothing is queued.
    std::pair<Step, std::uint64_t> take() {
        if (entries.empty()) return {last, last_number};
        Entry e = std::move(entries.front());
        entries.pop_front();
        return {std::move(e.step), e.number};
    }

    // Once per tick with the tick's step time: samples the queue depth and
    // drops steps that have waited for too long.
    void trim(float dt) {
        using namespace player_update_queue;
        since_sample += dt;
        if (latest == sample_mark) return;
        const std::uint64_t arrived = latest - sample_mark;
        const std::uint64_t queued = entries.size();
        // Signed: older steps still waiting when the new ones arrived.
        const auto max_i64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        const std::int64_t d = queued >= arrived ? static_cast<std::int64_t>(queued - arrived)
                                                 : -static_cast<std::int64_t>(std::min(arrived - queued, max_i64));
        const float depth = static_cast<float>(d);
        sample_mark = latest;
        samples.push_front(DepthSample{depth, since_sample});
        depth_sum += depth * since_sample;
        weight_sum += since_sample;
        since_sample = 0.0f;
        while (samples.size() > max_samples || weight_sum > max_weight) {
            const DepthSample old = samples.back();
            samples.pop_back();
            depth_sum -= old.depth * old.weight;
            weight_sum -= old.weight;
            if (samples.empty()) {
                depth_sum = 0.0f;
                weight_sum = 0.0f;
                return;
            }
        }
        const std::size_t n = trim_count(samples, depth_sum, weight_sum, entries.size());
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n));
    }

private:
    // Numbers latest + 1 to latest + n are new: queue as many as fit.
    void append(const Step& step, std::uint64_t n) {
        // Numbers past the largest value are refused, never wrapped.
        n = std::min(n, std::numeric_limits<std::uint64_t>::max() - latest);
        if (n == 0) return;
        const std::uint64_t room = player_update_queue::queue_limit - std::min(entries.size(), player_update_queue::queue_limit);
        const std::uint64_t queued = std::min(n, room);
        for (std::uint64_t i = 1; i <= queued; ++i) entries.push_back(Entry{step, latest + i});
        latest += n;
        last = step;
        last_number = latest;
    }
};

}  // namespace skarvelons::rules
