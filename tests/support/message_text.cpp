/*
 * Turns wire messages into short labels such as "Update(3)" or "Chat:hi", so tests can compare
 * what was received as vectors of strings. show branches first on world versus misc messages, then
 * on the inner variant. Text outputs go through one visitor that both show and show_text use.
 */
#include "support/message_text.hpp"

#include <type_traits>
#include <variant>

#include <fmt/format.h>

namespace skarvelons::test {

namespace msg = wire::message;
namespace wm = msg::world_message;
namespace mm = msg::misc_message;
namespace to = msg::text_output;

namespace {

// One if-constexpr branch per text alternative, each adding its prefix to the text: a Chat holding
// "hi" gives "Chat:hi", a CommandEcho gives "Echo:hi".
std::string text_output(const mm::TextOutput& t) {
    return std::visit(
        [](const auto& o) -> std::string {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, to::Chat>) return "Chat:" + std::string(o.text.view());
            if constexpr (std::is_same_v<O, to::Admin>) return "Admin:" + std::string(o.text.view());
            if constexpr (std::is_same_v<O, to::Notice>) return "Notice:" + std::string(o.text.view());
            if constexpr (std::is_same_v<O, to::CommandEcho>) return "Echo:" + std::string(o.text.view());
            if constexpr (std::is_same_v<O, to::CommandReply>) return "Reply:" + std::string(o.text.view());
        },
        t.output);
}

}  // namespace

std::string show(const msg::Message& m) {
    if (const auto* w = std::get_if<msg::WorldMessage>(&m)) {
        // Only InitWorld and Update carry a number: the world id, or the count of acked steps,
        // e.g. "Update(7)".
        if (const auto* i = std::get_if<wm::InitWorld>(w)) return fmt::format("InitWorld({})", i->id.value);
        if (const auto* u = std::get_if<wm::Update>(w)) return fmt::format("Update({})", u->acked_steps);
        if (std::holds_alternative<wm::SanityCheck>(*w)) return "SanityCheck";
        if (std::holds_alternative<wm::Timer>(*w)) return "Timer";
        if (std::holds_alternative<wm::Scores>(*w)) return "Scores";
        if (std::holds_alternative<wm::DScores>(*w)) return "DScores";
        if (const auto* s = std::get_if<wm::GameSound>(w)) {
            // Every kind other than Start and End prints as "Sound:Win".
            return s->kind == msg::GameSoundKind::Start ? "Sound:Start"
                   : s->kind == msg::GameSoundKind::End ? "Sound:End"
                                                        : "Sound:Win";
        }
        // Every world alternative not checked above, whatever it is, falls through to this one
        // label.
        return "WorldExtension";
    }
    if (const auto* misc = std::get_if<msg::MiscMessage>(&m)) {
        if (const auto* c = std::get_if<mm::SpectatorCount>(misc)) return fmt::format("Spectators:{}", c->count);
        if (const auto* t = std::get_if<mm::TextOutput>(misc)) return text_output(*t);
        return "MiscExtension";
    }
    // Reached for every message that is neither a world nor a misc message.
    return "FromClient";
}

// Keeps order and length, so EXPECT_EQ on the result compares whole sequences.
std::vector<std::string> show(const std::vector<msg::Message>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(show(m));
    return out;
}

std::string show_text(const msg::Message& m) {
    const auto* misc = std::get_if<msg::MiscMessage>(&m);
    const auto* t = misc ? std::get_if<mm::TextOutput>(misc) : nullptr;
    // Empty for anything that is not a text output, so a test can keep only the texts by dropping
    // empty strings.
    return t ? text_output(*t) : std::string();
}

}  // namespace skarvelons::test
