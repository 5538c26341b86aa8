#pragma once
// The bindings of inputs to actions, their reverse index, and the inputs
// that currently hold each action down. Only the bindings are saved; the
// rest exists at run time.
//
// For one input event the window layer, when `enabled`, looks up
// `actions_of(input)` and calls `pressed` or `released` for each action in
// ascending order; only a call that returns true passes the action on.

#include <array>
#include <map>
#include <set>

#include "client/settings/action.hpp"
#include "client/settings/input.hpp"

namespace skarvelons::utils::notation {
class Reader;
class Writer;
}  // namespace skarvelons::utils::notation

namespace skarvelons::client::settings {

using Bindings = std::map<Action, std::set<Input>>;

// The bindings of a newly created settings record.
Bindings default_bindings();

class ActionManager {
public:
    ActionManager() = default;

    // The bindings unchanged (absent actions stay unbound), their reverse
    // index, nothing held, enabled.
    static ActionManager from(Bindings bindings);

    // Both entries are created when absent; binding a bound pair changes
    // nothing.
    void bind(Input input, Action action);
    // Both entries are created (empty) when absent and stay when they
    // become empty, so an action unbound this way is saved as [].
    void unbind(Input input, Action action);

    // The input now holds the action; always true, also when the action was
    // already held (by this input or another).
    bool pressed(Action action, Input input);
    // The input no longer holds the action; true when nothing holds it any
    // more, also when the input did not hold it.
    bool released(Action action, Input input);

    // The window lost the keyboard focus: the releases of what is held now
    // will never arrive, so nothing is held any more. Returns the actions
    // that were held, in ascending order.
    std::set<Action> focus_lost();

    // The actions bound to an input (none when it has no entry).
    const std::set<Action>& actions_of(const Input& input) const;
    // The inputs bound to an action (none when it has no entry).
    const std::set<Input>& inputs_of(Action action) const;
    // The inputs that hold an action down now.
    const std::set<Input>& held(Action action) const { return held_[static_cast<std::size_t>(action)]; }

    const Bindings& bindings() const { return bindings_; }
    const std::map<Input, std::set<Action>>& reverse() const { return reverse_; }

    // Whether window input drives actions at all; the settings screen turns
    // it off while it waits for the input of a new binding.
    bool enabled = true;

private:
    Bindings bindings_;
    std::map<Input, std::set<Action>> reverse_;
    std::array<std::set<Input>, ACTION_COUNT> held_;
};

// The settings text holds the bindings map; reading builds the manager from
// it with `from`.
bool read_notation(utils::notation::Reader& r, ActionManager& out);
bool write_notation(utils::notation::Writer& w, const ActionManager& value);

}  // namespace skarvelons::client::settings
