#pragma once
// The states of the client and their stack. Each id has one object, built
// the first time the id reaches the top and kept until shut-down; popping a
// state only disables it. A change asked for by a frame takes effect at the
// next loop event: the new top is then built if needed, handed its payload
// and enabled before that event reaches it.

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/shell/state.hpp"

namespace skarvelons::client::shell {

// Builds the object of a state id from the context (first use only), or
// says why it cannot: an asset the state needs that is missing or damaged.
using StateResult = std::expected<std::unique_ptr<GameState>, std::string>;
using StateFactory = std::function<StateResult(StateId, GameContext&)>;

class StateManager {
public:
    // The stack holds `first`; its payload is pending and so are its `push`
    // and `enable`.
    StateManager(StateId first, Payload payload, StateFactory factory);

    bool empty() const { return stack_.empty(); }
    const std::vector<StateId>& stack() const { return stack_; }
    // The top state; only when the stack is not empty and `prepare` ran.
    GameState& top() { return *states_[stack_.back()]; }
    // The object of an id, if it was ever built.
    GameState* built(StateId id) const { return id < state_count ? states_[id].get() : nullptr; }

    // Builds the top state if its slot is empty, then completes a pending
    // change: `push` with the pending payload (when one is pending) and
    // `enable`. Nothing to do on an empty stack. The error is the factory's;
    // the slot stays empty and the change pending.
    std::expected<void, std::string> prepare(GameContext& ctx);

    // Applies what `loop_iter` answered. Push and Pop first hand the
    // settings to `save` (when they changed), then disable the current top.
    // Pushing an id that is already on the stack (or no state at all) is
    // refused with a log line: two stack entries never share one object.
    void apply(GameContext& ctx, StateChange change, const std::function<void()>& save);

    // Disables the top state, if any, once.
    void shut_down(GameContext& ctx);

    // The error of the pop that emptied the stack, if it had one.
    const std::optional<std::string>& exit_error() const { return exit_error_; }

private:
    std::array<std::unique_ptr<GameState>, state_count> states_;
    std::vector<StateId> stack_;
    std::optional<Payload> push_msg_;
    bool state_changed_ = true;
    bool shut_down_ = false;
    std::optional<std::string> exit_error_;
    StateFactory factory_;
};

}  // namespace skarvelons::client::shell
