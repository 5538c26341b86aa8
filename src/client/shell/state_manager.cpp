/*
 * Keeps the state stack and builds each state's single object lazily through the factory. `apply`
 * only records a change: it disables the old top, edits the stack, stores the payload and sets
 * `state_changed_`. The following `prepare` builds the new top if needed, calls `push` with the
 * stored payload, then `enable`. `shut_down` disables a top only if it was actually enabled.
 */
#include "client/shell/state_manager.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "log/log.hpp"

namespace skarvelons::client::shell {

namespace {
constexpr std::string_view target = "skarvelons::game";
}

StateManager::StateManager(StateId first, Payload payload, StateFactory factory)
    : stack_{first}, push_msg_(std::move(payload)), factory_(std::move(factory)) {}

std::expected<void, std::string> StateManager::prepare(GameContext& ctx) {
    if (stack_.empty()) return {};
    const StateId id = stack_.back();
    // A factory error leaves the slot empty and `state_changed_` set, so a later `prepare` retries
    // the build.
    if (!states_[id]) {
        log::debug(target, "building state {} ({})", id, state_name(id));
        StateResult built = factory_(id, ctx);
        if (!built) return std::unexpected(std::move(built.error()));
        states_[id] = std::move(*built);
    }
    if (state_changed_) {
        // Only a Push sets `push_msg_`, even with an empty payload. A state uncovered by a Pop
        // therefore gets `enable` without `push`.
        if (push_msg_) {
            Payload payload = std::move(*push_msg_);
            push_msg_.reset();
            states_[id]->push(ctx, std::move(payload));
        }
        states_[id]->enable(ctx);
        state_changed_ = false;
        log::debug(target, "state {} ({}) enabled", id, state_name(id));
    } else if (push_msg_) {
        std::fputs("assertion failed: push_msg.is_none()\n", stderr);
        std::abort();
    }
    return {};
}

void StateManager::apply(GameContext& ctx, StateChange change, const std::function<void()>& save) {
    switch (change.kind) {
    case StateChange::Kind::Stay: return;
    case StateChange::Kind::Push: {
        // A refused push leaves the stack, the current top and the settings untouched, and the top
        // stays enabled.
        if (change.id >= state_count) {
            log::error(target, "refused pushing state {}: no such state", change.id);
            return;
        }
        if (std::find(stack_.begin(), stack_.end(), change.id) != stack_.end()) {
            log::error(target, "refused pushing state {} ({}): it is already on the stack", change.id,
                       state_name(change.id));
            return;
        }
        // Saving comes before `disable`, so the settings are serialised while the leaving state is
        // still in its enabled form.
        save();
        if (!stack_.empty() && states_[stack_.back()]) states_[stack_.back()]->disable(ctx);
        stack_.push_back(change.id);
        push_msg_ = std::move(change.payload);
        state_changed_ = true;
        return;
    }
    case StateChange::Kind::Pop:
        save();
        if (!stack_.empty()) {
            if (states_[stack_.back()]) states_[stack_.back()]->disable(ctx);
            stack_.pop_back();
            // Only the pop that empties the stack keeps its error. For example, with stack [title,
            // playing], a Pop with an error drops the text and title is re-enabled.
            if (stack_.empty()) exit_error_ = std::move(change.error);
        }
        // This is set even when the stack is now empty; `prepare` then does nothing, and the event
        // handler ends the loop.
        state_changed_ = true;
        return;
    }
}

void StateManager::shut_down(GameContext& ctx) {
    if (shut_down_) return;
    shut_down_ = true;
    // A top whose change was never completed was never enabled either.
    if (!stack_.empty() && states_[stack_.back()] && !state_changed_) states_[stack_.back()]->disable(ctx);
}

}  // namespace skarvelons::client::shell
