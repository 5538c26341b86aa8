/*
 * Renders server messages as short strings so tests can compare message sequences as plain text.
 * World messages are shown by their variant, with the player id for InitWorld and the acked step
 * count for Update. Misc messages are shown as a spectator count or as text prefixed by the kind
 * of text output. Anything else is shown as FromClient. The vector helpers build on the
 * single-message show: one maps a whole vector, one drops updates, and one counts them.
 */
#include "tick_fixture.hpp"

#include <variant>

namespace tick_test {

namespace wm = skarvelons::net::message::world_message;
namespace mm = skarvelons::net::message::misc_message;
namespace to = skarvelons::net::message::text_output;
using skarvelons::net::message::GameSoundKind;

std::string show(const Message& m) {
    if (const auto* w = std::get_if<skarvelons::net::message::WorldMessage>(&m)) {
        if (const auto* i = std::get_if<wm::InitWorld>(w)) return fmt::format("InitWorld({})", i->id.value);
        if (const auto* u = std::get_if<wm::Update>(w)) return fmt::format("Update({})", u->acked_steps);
        if (std::holds_alternative<wm::SanityCheck>(*w)) return "SanityCheck";
        if (std::holds_alternative<wm::Timer>(*w)) return "Timer";
        if (std::holds_alternative<wm::Scores>(*w)) return "Scores";
        if (std::holds_alternative<wm::DScores>(*w)) return "DScores";
        if (const auto* s = std::get_if<wm::GameSound>(w)) {
            // Any sound kind other than Start or End is shown as Sound:Win.
            return s->kind == GameSoundKind::Start ? "Sound:Start"
                   : s->kind == GameSoundKind::End ? "Sound:End"
                                                   : "Sound:Win";
        }
        // Any other world variant falls through to this name.
        return "WorldExtension";
    }
    if (const auto* misc = std::get_if<skarvelons::net::message::MiscMessage>(&m)) {
        if (const auto* c = std::get_if<mm::SpectatorCount>(misc)) return fmt::format("Spectators:{}", c->count);
        if (const auto* t = std::get_if<mm::TextOutput>(misc)) {
            // Each text output kind becomes a prefix before its text; a Notice holding "Welcome."
            // gives "Notice:Welcome.".
            return std::visit(
                [](const auto& o) -> std::string {
                    using O = std::decay_t<decltype(o)>;
                    if constexpr (std::is_same_v<O, to::Chat>) return "Chat:" + std::string(o.text.view());
                    if constexpr (std::is_same_v<O, to::Admin>) return "Admin:" + std::string(o.text.view());
                    if constexpr (std::is_same_v<O, to::Notice>) return "Notice:" + std::string(o.text.view());
                    if constexpr (std::is_same_v<O, to::CommandEcho>) return "Echo:" + std::string(o.text.view());
                    if constexpr (std::is_same_v<O, to::CommandReply>) return "Reply:" + std::string(o.text.view());
                },
                t->output);
        }
        return "MiscExtension";
    }
    return "FromClient";
}

std::vector<std::string> show(const std::vector<Message>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(show(m));
    return out;
}

std::vector<std::string> without_updates(const std::vector<Message>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) {
        std::string s = show(m);
        // Updates are recognised by the "Update(" prefix of their shown form, so this helper and
        // count_updates agree on what an update is.
        if (!s.starts_with("Update(")) out.push_back(std::move(s));
    }
    return out;
}

std::size_t count_updates(const std::vector<Message>& ms) {
    std::size_t n = 0;
    // The bool adds 1 for each update and 0 otherwise.
    for (const auto& m : ms) n += show(m).starts_with("Update(");
    return n;
}

}  // namespace tick_test
