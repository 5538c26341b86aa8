#include "rules/player_update_queue.hpp"

namespace skarvelons::rules::player_update_queue {

std::size_t trim_count(const std::deque<DepthSample>& samples, float depth_sum, float weight_sum,
                       std::size_t queued) {
    if (!(weight_sum > 0.0f)) return 0;
    const float mean = depth_sum / weight_sum;
    // The spread only lowers the goal: at or below the threshold the answer
    // is 0 whatever the spread (the usual case, so skip its walk).
    if (!(mean > trim_threshold)) return 0;
    float spread_sum = 0.0f;
    for (const DepthSample& s : samples) {
        const float dev = s.depth - mean;
        spread_sum += s.weight * (dev * dev);
    }
    const float spread = std::sqrt(spread_sum / weight_sum);
    // A jittery client keeps a larger reserve.
    const float goal = mean - spread_factor * std::max(spread - spread_margin, 0.0f);
    if (!(goal > trim_threshold)) return 0;
    const float excess = std::ceil(goal - trim_threshold);
    if (!(excess < static_cast<float>(queued))) return queued;
    return static_cast<std::size_t>(excess);
}

}  // namespace skarvelons::rules::player_update_queue
