/*
 * Keeps the bindings in two maps that mirror each other: bindings_ maps each action to its inputs,
 * and reverse_ maps each input to its actions. Changes go through from, bind or unbind, which
 * update both maps together. Separately, held_ records which inputs hold each action down, so an
 * action bound to two keys ends only when the last of them is released. focus_lost clears all of
 * that state. Only bindings_ is written to and read from the notation text.
 */
#include "client/settings/action_manager.hpp"

#include "utils/notation/reader.hpp"
#include "utils/notation/writer.hpp"

namespace skarvelons::client::settings {
namespace {

// Shared empty sets let the lookups return a reference even for an input or action with no entry.
const std::set<Action> no_actions;
const std::set<Input> no_inputs;

}  // namespace

Bindings default_bindings() {
    using enum Action;
    using enum KeyCode;
    const auto key = [](KeyCode c) { return Input::key(c); };
    const auto mouse = [](MouseButton b) { return Input::mouse(b); };
    // One input may serve several actions: A drives both MoveLeft and PrevPlayer, and the left
    // mouse button drives both Shoot and Drag, so actions_of returns both for one event.
    return Bindings{
        {GuiLeave, {key(CapsLock), key(Escape)}},
        {PlayingLeave, {key(Backquote), key(Escape)}},
        {ToggleFullscreen, {key(F11)}},
        {ChatOpen, {key(KeyT)}},
        {GlobalChatOpen, {key(KeyG)}},
        {CommandOpen, {key(Slash)}},
        {ToggleHud, {key(KeyH)}},
        {MoveLeft, {key(KeyA), key(ArrowLeft)}},
        {MoveRight, {key(KeyD), key(ArrowRight)}},
        {MoveDown, {key(KeyS), key(ArrowDown)}},
        {MoveUp, {key(KeyW), key(ArrowUp)}},
        {Shoot, {key(Space), mouse(mouse_button::Left{})}},
        {DropFlag, {key(KeyQ)}},
        {ZoomIn, {key(KeyK)}},
        {ZoomOut, {key(KeyJ)}},
        {ZoomReset, {mouse(mouse_button::Middle{})}},
        {Drag, {mouse(mouse_button::Left{})}},
        {FollowPlayer, {key(KeyF)}},
        {PrevPlayer, {key(KeyA), key(ArrowLeft)}},
        {NextPlayer, {key(KeyD), key(ArrowRight)}},
        {PrintPos, {mouse(mouse_button::Right{})}},
    };
}

ActionManager ActionManager::from(Bindings bindings) {
    ActionManager m;
    // An action bound to an empty set adds nothing to reverse_, but it keeps its empty entry in
    // bindings_.
    for (const auto& [action, inputs] : bindings) {
        for (const auto& input : inputs) m.reverse_[input].insert(action);
    }
    // The move comes after the loop because the loop still reads the bindings.
    m.bindings_ = std::move(bindings);
    return m;
}

void ActionManager::bind(Input input, Action action) {
    reverse_[input].insert(action);
    bindings_[action].insert(input);
}

void ActionManager::unbind(Input input, Action action) {
    reverse_[input].erase(action);
    bindings_[action].erase(input);
}

bool ActionManager::pressed(Action action, Input input) {
    // A set ignores duplicates, so a repeated press from the same input keeps a single entry.
    held_[static_cast<std::size_t>(action)].insert(input);
    return true;
}

bool ActionManager::released(Action action, Input input) {
    // Example: MoveLeft is held by A and ArrowLeft. Releasing A leaves ArrowLeft and returns
    // false; releasing ArrowLeft then empties the set and returns true.
    auto& held = held_[static_cast<std::size_t>(action)];
    held.erase(input);
    return held.empty();
}

std::set<Action> ActionManager::focus_lost() {
    std::set<Action> was_held;
    // Each slot is read before it is cleared, and going by index yields the actions in ascending
    // order.
    for (std::size_t i = 0; i < held_.size(); ++i) {
        if (!held_[i].empty()) was_held.insert(static_cast<Action>(i));
        held_[i].clear();
    }
    return was_held;
}

const std::set<Action>& ActionManager::actions_of(const Input& input) const {
    const auto it = reverse_.find(input);
    return it == reverse_.end() ? no_actions : it->second;
}

const std::set<Input>& ActionManager::inputs_of(Action action) const {
    const auto it = bindings_.find(action);
    return it == bindings_.end() ? no_inputs : it->second;
}

bool read_notation(utils::notation::Reader& r, ActionManager& out) {
    Bindings bindings;
    // When reading fails, out is left as it was.
    if (!r.read(bindings)) return false;
    // Rebuilding through from also restores the reverse index and starts with nothing held.
    out = ActionManager::from(std::move(bindings));
    return true;
}

bool write_notation(utils::notation::Writer& w, const ActionManager& value) { return w.write(value.bindings()); }

}  // namespace skarvelons::client::settings
