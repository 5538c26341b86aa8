#pragma once
// The mean of the last `window` values pushed, kept with a running sum so
// that a push costs the same however large the window.

#include <cstddef>
#include <deque>

namespace skarvelons::utils::rolling_average {

class RollingAverage {
public:
    explicit RollingAverage(std::size_t window) : window_(window) {}

    void push(float value) {
        if (window_ == 0) return;
        if (values_.size() == window_) {
            sum_ -= values_.front();
            values_.pop_front();
        }
        sum_ += value;
        values_.push_back(value);
    }
    // 0 while nothing was pushed.
    float average() const { return values_.empty() ? 0.0f : sum_ / static_cast<float>(values_.size()); }
    std::size_t size() const { return values_.size(); }
    std::size_t window() const { return window_; }
    void clear() {
        values_.clear();
        sum_ = 0.0f;
    }

private:
    std::size_t window_;
    std::deque<float> values_;
    float sum_ = 0.0f;
};

}  // namespace skarvelons::utils::rolling_average
