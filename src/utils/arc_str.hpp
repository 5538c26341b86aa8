#pragma once
// A shared, immutable text: copies take another reference to the same bytes
// (the count is atomic, so values may cross threads). Compared and ordered by
// the text.

#include <compare>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace skarvelons::utils {

class ArcStr {
public:
    ArcStr() = default;
    explicit ArcStr(std::string text)
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    explicit ArcStr(std::string_view text) : ArcStr(std::string(text)) {}
    explicit ArcStr(const char* text) : ArcStr(std::string(text)) {}

    std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view{}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    // True when both hold the very same allocation (or are both empty).
    bool shares_with(const ArcStr& o) const { return text_ == o.text_; }

    friend bool operator==(const ArcStr& a, const ArcStr& b) { return a.view() == b.view(); }
    friend std::strong_ordering operator<=>(const ArcStr& a, const ArcStr& b) {
        return a.view() <=> b.view();
    }

private:
    std::shared_ptr<const std::string> text_;
};

}  // namespace skarvelons::utils
