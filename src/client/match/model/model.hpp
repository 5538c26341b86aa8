#pragma once
// The client's half of a running match: it applies the server's messages to
// its copy of the world, predicts and smooths the ships through the view's
// smoothed world, and sends the player's inputs and text lines. The match
// state calls `update` once per frame and `sanity_check` after a good one.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "blocks/blocks.hpp"
#include "client/match/input.hpp"
#include "client/match/model/view_parts.hpp"
#include "net/client/client.hpp"
#include "world/step_scratch.hpp"
#include "world/world.hpp"

namespace skarvelons::client::match::model {

inline constexpr std::string_view TARGET = "skarvelons::playing::model";
inline constexpr std::size_t MAX_PENDING_UPDATES = 14400;
inline constexpr std::size_t MAX_PENDING_TEXTS = 4096;
inline constexpr std::size_t MAX_QUEUED_SOUNDS = 16;

// Why an update ended the match.
struct ClientError {
    enum class Kind : std::uint8_t { Disconnected, Stream, Protocol, Limit };
    Kind kind = Kind::Disconnected;
    std::optional<std::string> text;  // none only for a disconnection without a reason

    static ClientError from(const wire::MsError& e);
    static ClientError protocol(std::string text) { return {Kind::Protocol, std::move(text)}; }
    static ClientError limit(std::string text) { return {Kind::Limit, std::move(text)}; }

    // The match state's log line for it.
    std::string log_line() const;

    friend bool operator==(const ClientError&, const ClientError&) = default;
};

// Sanity checks so far: how many passed and failed, and the runs of
// failures (each logged once, when it starts).
struct SanityStats {
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    std::uint64_t failure_runs = 0;
};

class Model {
public:
    net::client::Client client;
    world::World world;
    blocks::Blocks blocks;
    world::PlayerId id;

    explicit Model(net::client::JoinedMatch joined);

    // One frame: receive, aim, replay, reconcile, effects, game-phase sounds,
    // `steps` ticks, sending, flush. `tick_phase` is minus the time left to
    // the next tick. A frame that fails after the connection was lost (the
    // server's close has arrived, say) reports the loss, whatever failed.
    std::expected<void, ClientError> update(ModelView& view, MatchInput& input, std::uint32_t steps,
                                            float tick_phase);

    // Compares the server's latest copy of its world, if one came, with the
    // client's; logs a mismatch once per run of mismatches.
    void sanity_check();
    const SanityStats& sanity_stats() const { return sanity_; }

private:
    struct Aim;
    struct Replay;

    std::expected<void, ClientError> frame(ModelView& view, MatchInput& input, std::uint32_t steps,
                                           float tick_phase);
    // The phases of `frame`, in the order it runs them.
    std::expected<void, ClientError> receive();
    Aim aim_at_cursor(ModelView& view, MatchInput& input, float tick_phase) const;
    std::expected<void, ClientError> replay_updates(Replay& replay);
    void reconcile(ModelView& view, const Replay& replay) const;
    void mark_hit_ships(ModelView& view, const Replay& replay) const;
    void follow_after_replay(ModelView& view, const Replay& replay, const Aim& aim, float tick_phase) const;
    void play_replay_effects(ModelView& view, const Replay& replay) const;
    void play_game_phase_sounds(ModelView& view);
    std::expected<void, ClientError> predict(ModelView& view, world::player::PlayerUpdate input, std::uint32_t steps);
    std::expected<void, ClientError> send(ModelView& view, world::player::PlayerUpdate input, std::uint32_t steps);

    world::StepScratch scratch_;
    SanityStats sanity_;
    bool in_failure_run_ = false;
};

}  // namespace skarvelons::client::match::model
