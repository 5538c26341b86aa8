#pragma once
// Everything a game server and a client exchange during a match. In-process
// streams move `Message` values as they are; networked streams split them
// into four families, each travelling one way on one QUIC stream:
//
//   WorldMessage     server -> client, init stream     limit 16777216 bytes
//   InputPair        client -> server, init stream     limit 256 bytes
//   MiscMessage      server -> client, second stream   limit 16777216 bytes
//   ClientTextInput  client -> server, second stream   limit 65536 bytes
//
// A family's wire item is its variant index (u32 varint) and the fields in
// order, in the binary value encoding; the variant index is the number on
// the wire, so the order of every variant list below is fixed.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "utils/fields.hpp"
#include "utils/max_len.hpp"
#include "utils/nonzero.hpp"
#include "wire/scores/scores.hpp"
#include "wire/timer.hpp"
#include "world/player/id.hpp"
#include "world/player/style.hpp"
#include "world/player/update.hpp"
#include "world/smooth/bulk_update.hpp"
#include "world/update.hpp"
#include "world/world.hpp"

namespace skarvelons::wire::message {

// Receive limits per item, by family.
inline constexpr std::uint32_t WORLD_MESSAGE_LIMIT = 16777216;
inline constexpr std::uint32_t MISC_MESSAGE_LIMIT = 16777216;
inline constexpr std::uint32_t INPUT_PAIR_LIMIT = 256;
inline constexpr std::uint32_t CLIENT_TEXT_LIMIT = 65536;

inline constexpr std::size_t MAX_TEXT_LEN = 4096;
// Chat lines, notices, commands and replies; a text built locally is cut
// with Text::new_truncate.
using Text = skarvelons::utils::max_len::MaxLenString<MAX_TEXT_LEN>;
using Bytes = std::vector<std::uint8_t>;
using world::PlayerId;
using world::player::PlayerUpdate;
using world::player::style::PlayerStyle;

enum class ChatKind : std::uint8_t { Team = 0, Global = 1 };
enum class GameSoundKind : std::uint8_t { Start = 0, End = 1, Win = 2 };

#define SKARVELONS_VARIANT(NAME)                            \
    static constexpr std::string_view variant_name = #NAME; \
    static constexpr bool tuple_record = true;
#define SKARVELONS_F(I, TYPE, MEMBER) skarvelons::utils::fields::required(#I, &TYPE::MEMBER)

// ---- WorldMessage ----
namespace world_message {

// The first message of every client: its own player id, the world, and the
// block map in run-length form (blocks/compressed.hpp).
struct InitWorld {
    PlayerId id;
    world::World world;
    skarvelons::utils::NonZeroU32 block_size;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes runs;
    Bytes extension;  // sent empty; ignored
    friend bool operator==(const InitWorld&, const InitWorld&) = default;
    SKARVELONS_VARIANT(InitWorld)
    static constexpr auto fields =
        std::tuple{SKARVELONS_F(0, InitWorld, id),         SKARVELONS_F(1, InitWorld, world),
                   SKARVELONS_F(2, InitWorld, block_size), SKARVELONS_F(3, InitWorld, width),
                   SKARVELONS_F(4, InitWorld, height),     SKARVELONS_F(5, InitWorld, runs),
                   SKARVELONS_F(6, InitWorld, extension)};
};

// One server step, and how many of this client's input steps the server
// has applied so far.
struct Update {
    world::WorldUpdate update;
    std::uint64_t acked_steps = 0;
    friend bool operator==(const Update&, const Update&) = default;
    SKARVELONS_VARIANT(Update)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, Update, update), SKARVELONS_F(1, Update, acked_steps)};
};

struct SanityCheck {
    world::World world;
    friend bool operator==(const SanityCheck&, const SanityCheck&) = default;
    SKARVELONS_VARIANT(SanityCheck)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, SanityCheck, world)};
};

struct Timer {
    std::optional<timer::Timer> timer;
    friend bool operator==(const Timer&, const Timer&) = default;
    SKARVELONS_VARIANT(Timer)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, Timer, timer)};
};

struct Scores {
    wire::scores::Scores scores;
    friend bool operator==(const Scores&, const Scores&) = default;
    SKARVELONS_VARIANT(Scores)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, Scores, scores)};
};

struct DScores {
    wire::scores::DScores changes;
    friend bool operator==(const DScores&, const DScores&) = default;
    SKARVELONS_VARIANT(DScores)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, DScores, changes)};
};

struct GameSound {
    GameSoundKind kind = GameSoundKind::Start;
    friend bool operator==(const GameSound&, const GameSound&) = default;
    SKARVELONS_VARIANT(GameSound)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, GameSound, kind)};
};

struct Extension {
    Bytes bytes;
    friend bool operator==(const Extension&, const Extension&) = default;
    SKARVELONS_VARIANT(Extension)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, Extension, bytes)};
};

}  // namespace world_message

using WorldMessage =
    std::variant<world_message::InitWorld, world_message::Update, world_message::SanityCheck, world_message::Timer,
                 world_message::Scores, world_message::DScores, world_message::GameSound, world_message::Extension>;

// ---- ServerTextOutput ----
namespace text_output {

struct Chat {
    ChatKind kind = ChatKind::Global;
    PlayerStyle style;
    Text text;
    friend bool operator==(const Chat&, const Chat&) = default;
    SKARVELONS_VARIANT(Chat)
    static constexpr auto fields =
        std::tuple{SKARVELONS_F(0, Chat, kind), SKARVELONS_F(1, Chat, style), SKARVELONS_F(2, Chat, text)};
};

#define SKARVELONS_TEXT_VARIANT(NAME)                                          \
    struct NAME {                                                              \
        Text text;                                                             \
        friend bool operator==(const NAME&, const NAME&) = default;            \
        SKARVELONS_VARIANT(NAME)                                               \
        static constexpr auto fields = std::tuple{SKARVELONS_F(0, NAME, text)}; \
    };
SKARVELONS_TEXT_VARIANT(Admin)
SKARVELONS_TEXT_VARIANT(Notice)
SKARVELONS_TEXT_VARIANT(CommandEcho)
SKARVELONS_TEXT_VARIANT(CommandReply)

}  // namespace text_output

using ServerTextOutput = std::variant<text_output::Chat, text_output::Admin, text_output::Notice,
                                      text_output::CommandEcho, text_output::CommandReply>;

// ---- MiscMessage ----
namespace misc_message {

struct TextOutput {
    ServerTextOutput output;
    friend bool operator==(const TextOutput&, const TextOutput&) = default;
    SKARVELONS_VARIANT(TextOutput)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, TextOutput, output)};
};

// How many of the game server's clients are not playing.
struct SpectatorCount {
    std::uint64_t count = 0;
    friend bool operator==(const SpectatorCount&, const SpectatorCount&) = default;
    SKARVELONS_VARIANT(SpectatorCount)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, SpectatorCount, count)};
};

struct Extension {
    Bytes bytes;
    friend bool operator==(const Extension&, const Extension&) = default;
    SKARVELONS_VARIANT(Extension)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, Extension, bytes)};
};

}  // namespace misc_message

using MiscMessage = std::variant<misc_message::TextOutput, misc_message::SpectatorCount, misc_message::Extension>;

// ---- ClientTextInput ----
namespace text_input {

struct Chat {
    ChatKind kind = ChatKind::Global;
    Text text;
    friend bool operator==(const Chat&, const Chat&) = default;
    SKARVELONS_VARIANT(Chat)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, Chat, kind), SKARVELONS_F(1, Chat, text)};
};

SKARVELONS_TEXT_VARIANT(Command)
#undef SKARVELONS_TEXT_VARIANT

struct Extension {
    Bytes bytes;
    friend bool operator==(const Extension&, const Extension&) = default;
    SKARVELONS_VARIANT(Extension)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, Extension, bytes)};
};

}  // namespace text_input

using ClientTextInput = std::variant<text_input::Chat, text_input::Command, text_input::Extension>;

// ---- inputs ----

// One input and the number of consecutive 1/240 s steps it holds for (0 is
// legal and applies no step). On the wire: the PlayerUpdate, then the count.
struct InputPair {
    PlayerUpdate update;
    std::uint64_t count = 0;
    friend bool operator==(const InputPair&, const InputPair&) = default;
    static constexpr std::string_view type_name = "InputPair";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, InputPair, update), SKARVELONS_F(1, InputPair, count)};
};

// A client's recent inputs as runs (the smoothed world builds them).
using world::smooth::BulkUpdate;
using world::smooth::InputRun;

#undef SKARVELONS_VARIANT
#undef SKARVELONS_F

// The in-process union. Its variant order is no wire format: a networked
// stream never encodes a Message as a whole.
//   WorldMessage, MiscMessage       game server -> client
//   InputPair, BulkUpdate,
//   ClientTextInput                 client -> game server
using Message = std::variant<WorldMessage, MiscMessage, InputPair, BulkUpdate, ClientTextInput>;

// Which side sends a message.
inline bool is_from_server(const Message& m) {
    return std::holds_alternative<WorldMessage>(m) || std::holds_alternative<MiscMessage>(m);
}

}  // namespace skarvelons::wire::message

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::wire::message::ChatKind> {
    static constexpr std::string_view type_name = "ChatKind";
    static constexpr std::array<std::string_view, 2> names{"Team", "Global"};
};
template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::wire::message::GameSoundKind> {
    static constexpr std::string_view type_name = "GameSoundKind";
    static constexpr std::array<std::string_view, 3> names{"Start", "End", "Win"};
};
template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::wire::message::WorldMessage> {
    static constexpr std::string_view type_name = "WorldMessage";
};
template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::wire::message::ServerTextOutput> {
    static constexpr std::string_view type_name = "ServerTextOutput";
};
template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::wire::message::MiscMessage> {
    static constexpr std::string_view type_name = "MiscMessage";
};
template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::wire::message::ClientTextInput> {
    static constexpr std::string_view type_name = "ClientTextInput";
};

namespace skarvelons::wire {
using wire::message::Message;
}
