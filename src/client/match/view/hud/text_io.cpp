/*
 * Keeps the text panel's state and draws it. add_server_text() appends server lines to a history
 * capped at 64. type() edits the input line and queues each sent line in pending_inputs until
 * take_pending_inputs() hands them over. read_ping() samples the round trip once a second. Each
 * frame advance() must run before render(), because it moves fade towards 1 while the input is
 * open and towards 0 while it is closed, and render() builds panel_text() from that fade. A line's
 * opacity mixes its own visibility, by age and rank, with fade, so opening the input brings back
 * every history line.
 */
#include "client/match/view/hud/text_io.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "client/gui/fonts.hpp"
#include "client/match/view/hud/colours.hpp"
#include "client/match/view/hud/health_bar.hpp"
#include "client/match/view/hud/world_label.hpp"
#include "log/log.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::client::match::view::hud::text_io {

using gui::layout_job_helper::LayoutJobHelper;
namespace message = wire::message;

namespace {
constexpr std::string_view log_target = "skarvelons::playing::view::hud";
}

float panel_width(float screen_width) {
    // Half of the width the followed ship's health bar leaves, less a 31-point margin; e.g. a
    // 1280-point screen with a 400-point bar gives (1280 − 400) / 2 − 31 = 409.
    return (screen_width - health_bar::followed_width(screen_width)) / 2.0f - 31.0f;
}

// A line that is seventh-newest or older is hidden at once; otherwise it shows fully for 58
// seconds, then falls linearly to zero over 2 more, so an age of 59 gives (60 − 59) / 2 = 0.5.
float own_visibility(double age, std::size_t newer_or_equal) {
    if (newer_or_equal > SHOWN_LINES) return 0.0f;
    if (age <= SHOWN_SECONDS) return 1.0f;
    if (age >= SHOWN_SECONDS + FADE_SECONDS) return 0.0f;
    return static_cast<float>((SHOWN_SECONDS + FADE_SECONDS - age) / FADE_SECONDS);
}

float next_fade(float fade, bool open, float dt) {
    const float target = open ? 1.0f : 0.0f;
    // The exponential approach does not depend on the frame rate: at dt = 1/60 the gap keeps
    // exp(−16/60) ≈ 0.77 of itself. The snaps below let fade settle exactly at 0 or 1 instead of
    // approaching forever.
    fade = target - (target - fade) * std::exp(-16.0f * dt);
    if (!open && fade < 0.0001f) return 0.0f;
    if (open && fade > 0.9999f) return 1.0f;
    return fade;
}

void TextIo::reset() {
    line.clear();
    history.clear();
    pending_inputs.clear();
    // Infinite last sizes make the first render after a reset count as a change; saved_mode
    // returns to team chat and the input is closed.
    const float inf = std::numeric_limits<float>::infinity();
    last_window_size = Vec2{-inf, -inf};
    ping = 0;
    fade = 0.0f;
    last_height = -inf;
    ping_timer = 0.0f;
    saved_mode = TextInputMode::TeamChat;
    mode = TextInputMode::Closed;
    logged_status.clear();
}

std::vector<message::ClientTextInput> TextIo::take_pending_inputs() { return std::exchange(pending_inputs, {}); }

void TextIo::add_server_text(message::ServerTextOutput text, Clock::time_point at) {
    log::debug(log_target, "server text: {}", line_text(text));
    while (history.size() >= HISTORY) history.pop_front();
    history.push_back(HistoryLine{std::move(text), at});
}

void TextIo::open(TextInputMode m) {
    // Closed is routed to close(), so saved_mode keeps the last real mode, which type() uses to
    // send and panel_text() uses for the prompt.
    if (m == TextInputMode::Closed) return close();
    mode = saved_mode = m;
}

namespace {

bool blank(std::string_view s) {
    // Space and the controls from tab through carriage return count as blank; an empty string is
    // blank too, so an empty line is never sent.
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

message::ClientTextInput input_of(TextInputMode mode, std::string text) {
    auto t = message::Text::new_truncate(std::move(text));
    // Any mode other than global chat or command, Closed included, sends as team chat.
    switch (mode) {
        case TextInputMode::GlobalChat: return message::text_input::Chat{message::ChatKind::Global, std::move(t)};
        case TextInputMode::Command: return message::text_input::Command{std::move(t)};
        default: return message::text_input::Chat{message::ChatKind::Team, std::move(t)};
    }
}

}  // namespace

void TextIo::type(std::string_view utf8) {
    // The loop stops once the input closes, so characters after a carriage return in the same call
    // are dropped.
    for (std::size_t i = 0; i < utf8.size() && is_open();) {
        const std::size_t start = i;
        const char32_t c = utils::utf8::next_char(utf8, i);
        if (c == 8) {
            // Backspace walks the line from its start to find where the last UTF-8 character
            // begins and cuts there, so a multi-byte character goes whole; e.g. "aé" (3 bytes)
            // ends with last = 1 and becomes "a".
            if (!line.empty()) {
                std::size_t last = 0;
                for (std::size_t j = 0; j < line.size();) {
                    last = j;
                    utils::utf8::next_char(line, j);
                }
                line.resize(last);
            }
        } else if (c == 13) {
            // The line is emptied even when it is blank, and the saved mode decides the kind of
            // message.
            std::string taken = std::exchange(line, {});
            if (!blank(taken)) pending_inputs.push_back(input_of(saved_mode, std::move(taken)));
            mode = TextInputMode::Closed;
        } else if (c < 32 || c == 127) {
            // other control characters are not typed
        } else {
            std::string ch;
            // A decoded replacement character is appended as its own encoding, not as the source
            // bytes it came from.
            if (c == utils::utf8::replacement)
                ch = "\ufffd";
            else
                ch.assign(utf8.substr(start, i - start));
            // A character that would take the line past 4096 bytes is dropped whole and never
            // split.
            if (line.size() + ch.size() <= LINE_LIMIT) line += ch;
        }
    }
}

void TextIo::read_ping(float dt, std::chrono::nanoseconds round_trip) {
    // ping_timer starts at zero, so the first call reads at once; adding 1 instead of setting it
    // keeps the readings one second apart on average. A negative round trip reads as 0 ms.
    ping_timer -= dt;
    if (ping_timer < 0.0f) {
        ping = static_cast<std::uint64_t>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(round_trip).count()));
        ping_timer += 1.0f;
    }
}

namespace {

// The "(Team) " mark: the sender's colour a little darker.
colours::Rgba team_mark(colours::Rgba c) {
    // 7x/8 + 32 darkens bright channels and lifts dark ones and always fits a byte: 255 gives 223
    // + 32 = 255, 0 gives 32.
    auto darker = [](std::uint8_t x) { return static_cast<std::uint8_t>(7 * x / 8 + 32); };
    return colours::Rgba{darker(c.r), darker(c.g), darker(c.b), 255};
}

void add_line(LayoutJobHelper& job, const message::ServerTextOutput& text) {
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            // Each output kind shares the same body text and differs only in its prefix and
            // colours.
            const std::string_view body = t.text.view();
            if constexpr (std::is_same_v<T, message::text_output::Chat>) {
                const colours::Rgba c = colours::readable(t.style.colour);
                // Any chat kind other than Global is marked as team chat.
                if (t.kind != message::ChatKind::Global) job.add_ref("(Team) ", team_mark(c));
                job.add_ref(world_label::without_controls(t.style.name.view()) + ": ", colours::light(c));
                job.add_ref(body, colours::grey);
            } else if constexpr (std::is_same_v<T, message::text_output::Admin>) {
                job.add_ref("Admin: ", colours::red);
                job.add_ref(body, colours::light_red);
            } else if constexpr (std::is_same_v<T, message::text_output::Notice>) {
                job.add_ref(body, colours::white);
            } else if constexpr (std::is_same_v<T, message::text_output::CommandEcho>) {
                job.add_ref("% ", colours::green);
                job.add_ref(body, colours::light_green);
            } else {
                // Any other output kind is shown plainly in light yellow.
                job.add_ref(body, colours::light_yellow);
            }
        },
        text);
}

std::string counts_text(const Status& status, std::uint64_t ping) {
    // A spectator count that is not known reads "unknown"; the line ends in ", " so the security
    // text follows it directly.
    const std::string spectators = status.spectators ? fmt::format("{}", *status.spectators) : "unknown";
    return fmt::format("Players: {}, Spectators: {}, Ping: {} ms, ", status.players, spectators, ping);
}

}  // namespace

std::string line_text(const message::ServerTextOutput& text) {
    LayoutJobHelper job;
    // Only the job's plain text is kept, without colours, for the debug log.
    add_line(job, text);
    return job.text;
}

std::string status_text(const Status& status, std::uint64_t ping) {
    return counts_text(status, ping) + std::string(wire::player_text(status.security));
}

void TextIo::log_status(const Status& status) {
    std::string now = status_text(status, ping);
    // The line is compared with the last one logged, so the debug log gets one entry per change
    // and not one per frame.
    if (now == logged_status) return;
    log::debug(log_target, "status line: {}", now);
    logged_status = std::move(now);
}

LayoutJobHelper TextIo::panel_text(Clock::time_point now, const Status& status) const {
    LayoutJobHelper job;
    job.family = gui::Family::Proportional;
    job.size = TEXT_SIZE;
    float largest = 0.0f;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const HistoryLine& h = history[i];
        const double age = std::chrono::duration<double>(now - h.at).count();
        // history is oldest first, so history.size() − i counts this line and every newer one;
        // with 10 lines, i = 3 gives 7, which hides the line while the input is closed.
        const float own = own_visibility(age, history.size() - i);
        // Fade lifts every line towards full opacity: own 0 with fade 0.5 gives 0.5.
        const float a = own + (1.0f - own) * fade;
        if (a <= 0.0f) continue;
        largest = std::max(largest, a);
        job.opacity = a;
        add_line(job, h.text);
        job.add_ref("\n", colours::white);
    }

    // The input line shows fully when it holds text, otherwise with fade, but never fainter than
    // the brightest history line.
    const float x0 = line.empty() ? 0.0f : 1.0f;
    job.opacity = std::max(largest, x0 + (1.0f - x0) * fade);
    switch (saved_mode) {
        case TextInputMode::GlobalChat:
            job.add_ref("Global > ", colours::yellow);
            job.add_ref(line, colours::grey);
            break;
        case TextInputMode::Command:
            job.add_ref("% ", colours::green);
            job.add_ref(line, colours::light_green);
            break;
        default:
            job.add_ref("> ", colours::white);
            job.add_ref(line, colours::grey);
            break;
    }
    job.add_ref("\n", colours::white);

    // The status line is always fully opaque, whatever the fade.
    job.opacity = 1.0f;
    job.add_ref(counts_text(status, ping), colours::grey);
    switch (status.security) {
        case wire::Security::Secure: job.add_ref("Secure connection", colours::green); break;
        case wire::Security::Local: job.add_ref("Local connection", colours::blue); break;
        case wire::Security::Insecure:
            job.add_ref("INSECURE connection! ", colours::red);
            job.add_ref("Chat messages can be eavesdropped.", colours::pale_red);
            break;
    }
    return job;
}

void TextIo::advance(Vec2 screen, float dt, std::chrono::nanoseconds round_trip) {
    fade = next_fade(fade, is_open(), dt);
    // The ping is sampled only while the panel has room to show it.
    if (panel_width(screen.x) > 0.0f) read_ping(dt, round_trip);
}

void TextIo::render(Vec2 screen, Clock::time_point now, const Status& status) {
    const float width = panel_width(screen.x);
    if (width <= 0.0f) return;

    LayoutJobHelper job = panel_text(now, status);
    job.wrap_width = width;
    ImFont* font = gui::font(gui::Family::Proportional, TEXT_SIZE);
    // The wrapped text's height decides both the window's position and its size.
    const float height = job.measure(font).second;
    // The window is placed from the measured height before it is shown, so
    // a new size needs no second pass; the sizes are kept all the same.
    if (height != last_height || !(screen == last_window_size)) {
        last_height = height;
        last_window_size = screen;
    }

    // The background alpha follows fade up to 159 of 255, so a closed panel has no background.
    const auto fill = static_cast<int>(std::lround(std::clamp(fade, 0.0f, 1.0f) * 159.0f));
    // The text's top sits its height plus 16 points above the bottom edge; the 8-point padding on
    // each side adds 16 to the window size.
    ImGui::SetNextWindowPos(ImVec2(0.0f, screen.y - height - 16.0f));
    ImGui::SetNextWindowSize(ImVec2(width + 16.0f, height + 16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, fill));
    ImGui::Begin("text-panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // A dummy of the text's size reserves the room, and the text itself is drawn straight onto the
    // window's draw list at the cursor.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    job.draw(*ImGui::GetWindowDrawList(), at.x, at.y, font);
    ImGui::End();
    // These pops match the one colour and three style vars pushed above.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

}  // namespace skarvelons::client::match::view::hud::text_io
