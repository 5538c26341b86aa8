#pragma once
// The match as a state of the client: pushed with the join result, it turns
// window events and bound actions into the player's input, the text line,
// the zoom and the follow camera, and on every redraw advances the match by
// the ticks that are due, runs the client model once, checks the server's
// sanity copy, draws the frame through its view and chooses the pointer. It
// pops itself when the player leaves or the connection ends; the object and
// its view are kept for the next match.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/match/input.hpp"
#include "client/match/view_interface.hpp"
#include "client/match/model/model.hpp"
#include "client/platform/audio/tween.hpp"
#include "client/shell/state.hpp"

namespace skarvelons::client::match {

inline constexpr std::string_view TARGET = "skarvelons::playing";
// The match's level while no match is shown.
inline constexpr float SILENT_DB = platform::audio::SILENT_DB;
// Zoom levels per wheel pixel.
inline constexpr float WHEEL_PIXELS_PER_LINE = 16.0f;

// "Cursor: World = [x, y]", with ", Block = [bx, by]" and " (out of
// bounds)" as they apply when the block map is known.
std::string cursor_position_line(world::Vec2 world_pos, const blocks::Blocks* blocks);

class Playing final : public shell::GameState {
public:
    explicit Playing(std::unique_ptr<MatchView> view);

    void enable(shell::GameContext& ctx) override;
    void push(shell::GameContext& ctx, shell::Payload payload) override;
    void disable(shell::GameContext& ctx) override;
    void event(shell::GameContext& ctx, const platform::LoopEvent& event) override;
    void action(shell::GameContext& ctx, shell::ActionEvent action) override;
    shell::StateChange loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;

    // For tests and tools.
    MatchView& view() { return *view_; }
    MatchInput& input() { return input_; }
    const std::optional<model::Model>& model() const { return model_; }
    bool leaving() const { return leave_; }

private:
    // Every action while no text line is open.
    void action_text_input_closed(shell::ActionEvent action);
    void refresh_follow(std::optional<world::PlayerId> before);
    // Keeps the window's text input on exactly while a line is open.
    void sync_text_input(shell::GameContext& ctx);

    std::unique_ptr<MatchView> view_;
    std::optional<model::Model> model_;
    MatchInput input_;
    bool leave_ = false;
    // Why the match ends, when the connection or the game ended it.
    std::optional<std::string> leave_error_;
    // Counts key and button events; the actions of one input come after
    // its event, so an input whose GuiLeave closed the text line is known
    // by its number and does not also leave the match.
    std::uint64_t input_serial_ = 0;
    std::optional<std::uint64_t> closed_line_at_;
    std::optional<bool> text_input_on_;
};

}  // namespace skarvelons::client::match
