/*
 * Filters the messages a scripted client received, working on the text that show gives each one.
 * An update is known only by its text starting with "Update(", so all three depend on show keeping
 * that wording.
 */
#include "tick_fixture.hpp"

#include <variant>

namespace tick_test {

namespace wm = skarvelons::wire::message::world_message;
namespace mm = skarvelons::wire::message::misc_message;
namespace to = skarvelons::wire::message::text_output;
using skarvelons::wire::message::GameSoundKind;

std::vector<std::string> without_updates(const std::vector<Message>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) {
        std::string s = show(m);
        if (!s.starts_with("Update(")) out.push_back(std::move(s));
    }
    return out;
}

std::size_t count_updates(const std::vector<Message>& ms) {
    std::size_t n = 0;
    for (const auto& m : ms) n += show(m).starts_with("Update(");
    return n;
}

std::vector<std::string> texts_and_sounds(const std::vector<Message>& ms) {
    std::vector<std::string> out;
    // Works on the texts with updates already removed, so the notices and sounds come out in the
    // order they were received.
    for (const auto& s : without_updates(ms)) {
        if (s.starts_with("Notice:") || s.starts_with("Sound:")) out.push_back(s);
    }
    return out;
}

}  // namespace tick_test
