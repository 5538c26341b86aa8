#pragma once
// A list that always holds at least one element: the first element apart,
// then the rest. Readers refuse an empty list.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace skarvelons::utils {

template <class T>
class NonEmpty {
public:
    NonEmpty() = default;
    explicit NonEmpty(T head, std::vector<T> tail = {}) : head_(std::move(head)), tail_(std::move(tail)) {}

    // The elements of a list that is not empty; none for an empty one.
    static std::optional<NonEmpty> from_vector(std::vector<T> items) {
        if (items.empty()) return std::nullopt;
        T head = std::move(items.front());
        items.erase(items.begin());
        return NonEmpty(std::move(head), std::move(items));
    }

    std::size_t size() const { return tail_.size() + 1; }
    const T& operator[](std::size_t i) const { return i == 0 ? head_ : tail_[i - 1]; }
    T& operator[](std::size_t i) { return i == 0 ? head_ : tail_[i - 1]; }
    const T& first() const { return head_; }
    const T& last() const { return tail_.empty() ? head_ : tail_.back(); }
    const std::vector<T>& rest() const { return tail_; }

    void push(T value) { tail_.push_back(std::move(value)); }
    // Removes the last element unless it is the only one; false then.
    bool pop() {
        if (tail_.empty()) return false;
        tail_.pop_back();
        return true;
    }

    std::vector<T> to_vector() const {
        std::vector<T> out;
        out.reserve(size());
        out.push_back(head_);
        out.insert(out.end(), tail_.begin(), tail_.end());
        return out;
    }

    friend bool operator==(const NonEmpty&, const NonEmpty&) = default;

private:
    T head_{};
    std::vector<T> tail_;
};

}  // namespace skarvelons::utils
