/*
 * Builds the settings screen with ImGui on every pass. loop_iter runs page inside gui.run_menu;
 * page lays out the player, input, graphics, sound, online and accessibility sections, then the
 * floating binding windows, and edits write straight into the Config and set config.changed. Key
 * capture starts in start_capture, which turns actions off; event then passes window events to
 * captured_input until one yields an input, and turns actions back on. The binding chosen in a
 * pass waits in Pass::pending and is applied after the GUI pass. A GuiLeave action closes one open
 * sub-window per press through close_one before the screen pops.
 */
#include "client/menus/settings_screen/settings.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "client/gui/fonts.hpp"
#include "client/gui/layout_job_helper.hpp"
#include "client/gui/style.hpp"
#include "client/menus/settings_screen/gradient_edit.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::client::menus::settings_screen {

namespace {

namespace cfg = client::settings;
using cfg::Action;

// Byte cap on the player name, used by cap_name and cut_to_bytes; it must not exceed the 100 of
// the MaxLenString the name is stored in, because player_section dereferences try_new's result.
constexpr std::size_t name_max_bytes = 100;
// Natural width of a slider's track in a centred group.
constexpr float group_slider_width = 200.0f;
// The text colour of active widgets.
constexpr gui::style::Rgba strong_text{255, 255, 255, 255};

// Pushes a font for the scope's lifetime and pops it only if one was pushed, so a font lookup that
// returns null leaves ImGui's font stack balanced; copying is deleted so that no scope pops twice.
struct FontScope {
    FontScope(gui::Family family, float size) {
        ImFont* f = font(family, size);
        pushed = f != nullptr;
        if (pushed) ImGui::PushFont(f);
    }
    ~FontScope() {
        if (pushed) ImGui::PopFont();
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
    bool pushed;
};

// Puts the next widget of `width` points in the middle of the column.
void centre_next(float width) {
    // No shift when the widget is as wide as the column or wider. Example: 300 points free and a
    // 200 point widget move the cursor right by 50.
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
}

// The copy gives CalcTextSize a null-terminated string; its third argument hides text after "##",
// so an ID suffix adds no width.
float label_width(std::string_view label) {
    const std::string text(label);
    return ImGui::CalcTextSize(text.c_str(), nullptr, true).x;
}

// Only Filled changes how slider draws; Default and Unfilled draw the same there.
enum class Fill : std::uint8_t { Default, Filled, Unfilled };

// Where along the track the grab of a slider with this value sits, 0..1.
float track_fraction(double v, double min, double max, bool logarithmic) {
    if (!(max > min)) return 0.0f;
    double t = logarithmic && min > 0.0 ? std::log(std::max(v, min) / min) / std::log(max / min)
                                        : (v - min) / (max - min);
    return static_cast<float>(std::clamp(t, 0.0, 1.0));
}

// value, min and max point to data of `type`; min_d and max_d repeat the bounds as doubles, for
// the fill only.
struct SliderSpec {
    const char* label;
    ImGuiDataType type;
    void* value;
    const void* min;
    const void* max;
    const char* format;
    bool logarithmic = false;
    Fill fill = Fill::Default;
    // Steps of an integer slider (its grab takes a step's share of the track).
    double integer_steps = 0.0;
    double min_d = 0.0, max_d = 1.0;
    // Width of the track; none: the column less the label.
    std::optional<float> track_width{};
};

// A slider with its label on the right; a filled one draws its track filled
// up to the grab (which ImGui has no option for: the frame is drawn under
// the slider afterwards, in the state the slider ended in).
bool slider(const SliderSpec& s, double current) {
    const ImGuiStyle& st = ImGui::GetStyle();
    const float label_w = label_width(s.label);
    // Without a fixed width the track takes what the column leaves after the label and its
    // spacing; it never gets narrower than 40 points.
    float track = s.track_width ? *s.track_width
                                : ImGui::GetContentRegionAvail().x - label_w - st.ItemInnerSpacing.x;
    track = std::max(track, 40.0f);
    // Only a fixed-width slider is centred, as a whole row: track, spacing and label.
    if (s.track_width) centre_next(track + st.ItemInnerSpacing.x + label_w);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The slider goes to channel 1 with transparent frame colours; its frame and fill are then
    // drawn on channel 0, which ChannelsMerge puts underneath, so the grab and the value text stay
    // on top of the fill.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::SetNextItemWidth(track);
    // Read before SliderScalar moves the cursor; it is the track's top-left corner on screen.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGuiSliderFlags flags = s.logarithmic ? ImGuiSliderFlags_Logarithmic : 0;
    bool changed = ImGui::SliderScalar(s.label, s.type, s.value, s.min, s.max, s.format, flags);
    ImGui::PopStyleColor(3);
    // Read straight after SliderScalar, so they refer to the slider and pick the frame colour it
    // ended the pass in.
    const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
    dl->ChannelsSetCurrent(0);
    const ImVec2 a = at;
    const ImVec2 b(at.x + track, at.y + ImGui::GetFrameHeight());
    dl->AddRectFilled(a, b,
                      ImGui::GetColorU32(active    ? ImGuiCol_FrameBgActive
                                         : hovered ? ImGuiCol_FrameBgHovered
                                                   : ImGuiCol_FrameBg),
                      st.FrameRounding);
    // The fill ends at the grab's centre. Example: a 200 point track gives 196 usable; 3 integer
    // steps give a 49 point grab; clouds = 1 gives t = 1/3, so x = a.x + 2 + 24.5 + 49 = a.x +
    // 75.5.
    if (s.fill == Fill::Filled) {
        constexpr float grab_padding = 2.0f;
        const float usable_track = track - 2.0f * grab_padding;
        float grab = st.GrabMinSize;
        if (s.integer_steps > 0.0)
            grab = std::max(usable_track / static_cast<float>(s.integer_steps + 1.0), st.GrabMinSize);
        // Keeps usable_track - grab from going negative when GrabMinSize is larger than the track.
        grab = std::min(grab, usable_track);
        const float t = track_fraction(current, s.min_d, s.max_d, s.logarithmic);
        const float x = a.x + grab_padding + grab * 0.5f + t * (usable_track - grab);
        dl->AddRectFilled(a, ImVec2(x, b.y), ImGui::GetColorU32(ImGuiCol_TextSelectedBg), st.FrameRounding);
    }
    dl->ChannelsMerge();
    return changed;
}

bool float_slider(const char* label, float& v, float min, float max, Fill fill, bool logarithmic = false,
                  const char* format = "%.3f", std::optional<float> track = std::nullopt) {
    // min and max are passed by address; they are this call's own parameters and stay alive until
    // slider returns. integer_steps 0 gives the fill a GrabMinSize grab.
    SliderSpec s{label, ImGuiDataType_Float, &v, &min, &max, format, logarithmic, fill, 0.0, min, max, track};
    bool changed = slider(s, v);
    return changed;
}

// The name box: as much of a typed or pasted text as fits in the cap,
// whole characters of the inserted text dropped from its end.
int cap_name(ImGuiInputTextCallbackData* data) {
    // Acts only on edit events, and only once the buffer is over the cap; returning 0 leaves the
    // rest of the edit to ImGui.
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    const int max = static_cast<int>(name_max_bytes);
    if (data->BufTextLen <= max) return 0;
    const int excess = data->BufTextLen - max;
    // The excess is taken from the bytes just before the cursor, where typed or pasted text has
    // just gone in.
    int end = std::clamp(data->CursorPos, 0, data->BufTextLen);
    int start = end;
    // Each step moves back one byte and then over UTF-8 continuation bytes (10xxxxxx), so the span
    // covers whole characters and may exceed the excess. Example: a 2-byte character that makes
    // 101 bytes has 1 byte in excess, yet both bytes go, leaving 99.
    while (end - start < excess && start > 0) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(data->Buf[start]) & 0xC0) == 0x80) --start;
    }
    // Falls back when the text before the cursor is too short to remove, cutting the end at the
    // boundary floor_boundary gives for the cap.
    if (end - start >= excess) {
        data->DeleteChars(start, end - start);
    } else {
        const std::size_t keep = utils::utf8::floor_boundary(std::string_view(data->Buf, data->BufTextLen), name_max_bytes);
        data->DeleteChars(static_cast<int>(keep), data->BufTextLen - static_cast<int>(keep));
    }
    return 0;
}

// Entries 0 to 4 are cast to SkyPreset by position, so their order must follow that enum; "Custom"
// is at index 5, the number sky_index and sky_of_index use.
constexpr std::array<std::string_view, 6> sky_items{"Night", "Galaxy", "Fire", "Forest", "Ocean", "Custom"};

std::size_t sky_index(const cfg::Sky& sky) {
    if (const auto* p = std::get_if<cfg::sky_choice::Preset>(&sky)) return static_cast<std::size_t>(p->preset);
    return 5;
}

cfg::Sky sky_of_index(std::size_t i) {
    // Any index from 5 up gives Custom.
    if (i >= 5) return cfg::sky_choice::Custom{};
    return cfg::sky_choice::Preset{static_cast<cfg::SkyPreset>(i)};
}

// "Select", "Bind" and "Unbind": text at 12 points, drawn disabled when not
// enabled.
bool bind_button_clicked(std::string_view text, bool enabled) {
    FontScope f(gui::Family::Proportional, 12.0f);
    const std::string label(text);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::EndDisabled();
    return clicked && enabled;
}

// Moves a window that reaches past an edge of the display back onto it (its
// size follows its content, and it grows rightwards and downwards from where
// it was placed). It takes effect from the next pass on.
void keep_on_screen(const std::string& title) {
    ImGuiWindow* window = ImGui::FindWindowByName(title.c_str());
    if (!window) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 at(std::clamp(window->Pos.x, 0.0f, std::max(display.x - window->Size.x, 0.0f)),
                    std::clamp(window->Pos.y, 0.0f, std::max(display.y - window->Size.y, 0.0f)));
    if (at.x != window->Pos.x || at.y != window->Pos.y) ImGui::SetWindowPos(title.c_str(), at);
}

// The gradient goes in the high 32 bits and the point in the low ones, plus 1, so no gradient
// point gets 0, the salt player_section gives the player colour picker.
std::uint64_t point_salt(std::size_t gradient, std::size_t point) {
    return 1u + (static_cast<std::uint64_t>(gradient) << 32) + point;
}

}  // namespace

// The caller derives the tick from density > 0, so unticking stores 0 and ticking restores
// default_star_density. A ticked slider gets a lower bound of 1 and both flags on, because the
// logarithmic scale needs a positive minimum; an unticked one gets 0 and both flags off.
StarDensitySlider edit_star_density(bool was_ticked, bool ticked, float& density, bool& changed) {
    if (was_ticked && !ticked) {
        density = 0.0f;
        changed = true;
    } else if (!was_ticked && ticked) {
        density = default_star_density;
        changed = true;
    }
    if (ticked) return StarDensitySlider{1.0f, true, true};
    return StarDensitySlider{0.0f, false, false};
}

// Shortens only text over the limit, and to a UTF-8 character boundary; shorter text is returned
// unchanged.
std::string cut_to_bytes(std::string text, std::size_t max_bytes) {
    if (text.size() > max_bytes) text.resize(utils::utf8::floor_boundary(text, max_bytes));
    return text;
}

// State of one loop_iter pass, made fresh each time; page fills it and loop_iter acts on it
// afterwards.
struct Settings::Pass {
    bool dimmed = false;
    bool back = false;
    bool crosshair = false;  // the pointer is over the ship preview
    std::optional<PendingBinding> pending;
};

// pending_scale_factor_ starts at the stored factor, so the Apply button starts disabled.
Settings::Settings(const cfg::Config& config)
    : port_edit_(gui::port_edit::PortEdit::from_value(config.online_discovery.port)),
      sections_(binding_sections()),
      pending_scale_factor_(config.accessibility.scale_factor) {
    common_.touch(gui::Clock::now());
    player_colour_picker_.load(config.colour.rgb);
}

void Settings::enable(gui::Gui& gui) {
    // Clears leave requests left over from an earlier visit, so that one does not pop the screen
    // at once.
    leave_ = false;
    common_.leave = false;
    common_.touch(gui::Clock::now());
    gui.discard_next_pass = true;
}

void Settings::start_capture(cfg::ActionManager& actions) {
    // The Select button shows this text while waiting; event turns actions back on once an input
    // is captured.
    capturing_ = true;
    captured_text_ = "(\xE2\x80\xA6)";
    actions.enabled = false;
}

void Settings::event(gui::Gui& gui, platform::Window& window, cfg::ActionManager& actions,
                     const platform::LoopEvent& event, gui::Clock::time_point now) {
    if (event.kind == platform::LoopEvent::Kind::Window) {
        // While capturing, each window event goes to captured_input until it returns an input.
        // just_captured_ then makes action ignore GuiLeave until loop_iter clears it, so capturing
        // a key that also leaves does not leave.
        if (capturing_) {
            if (auto input = captured_input(event.window)) {
                capturing_ = false;
                captured_input_ = *input;
                captured_text_ = cfg::display_text(*input);
                actions.enabled = true;
                common_.touch(now);
                just_captured_ = true;
            }
        }
        if (event.window.kind == platform::WindowEvent::Kind::CursorMoved)
            pointer_ = std::pair{event.window.x, event.window.y};
    }
    menu_event(gui, window, common_, event, now);
}

void Settings::action(bool pressed, settings::Action action) {
    // A GuiLeave press only sets a request; loop_iter decides whether it closes a sub-window or
    // pops.
    if (pressed && action == settings::Action::GuiLeave && !just_captured_) leave_ = true;
}

// Closes one thing per call, in this order: an open gradient colour picker (first gradient, lowest
// point first), the first open binding window, the player colour picker. Returns false when
// nothing was open.
bool Settings::close_one() {
    for (auto& flags : gradient_picker_open_) {
        auto it = std::find(flags.begin(), flags.end(), true);
        if (it != flags.end()) {
            *it = false;
            return true;
        }
    }
    if (!open_binding_windows_.empty()) {
        open_binding_windows_.erase(open_binding_windows_.begin());
        return true;
    }
    if (player_colour_picker_.open) {
        player_colour_picker_.open = false;
        return true;
    }
    return false;
}

Settings::Answer Settings::loop_iter(gui::Gui& gui, cfg::Config& config, const platform::Frame& frame) {
    just_captured_ = false;
    Pass pass;
    pass.dimmed = capturing_;
    gui.run_menu(common_, frame, "settings", [&] { page(pass, gui, config); });
    // The binding change is applied after the GUI pass, so the bindings are not changed while page
    // reads them.
    if (pass.pending) {
        apply_pending_binding(config.input_bindings, captured_input_, *pass.pending);
        config.changed = true;
    }
    // Back pops at once; a leave request pops only when close_one finds nothing open.
    if (pass.back) return Answer::Pop;
    if (!std::exchange(leave_, false)) return Answer::Stay;
    if (close_one()) return Answer::Stay;
    return Answer::Pop;
}

// Keyed by name; a name noted twice in one pass keeps the later rectangle.
void Settings::note(std::string name) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    item_rects_[std::move(name)] = ItemRect{a.x, a.y, b.x, b.y};
}

void Settings::page(Pass& pass, gui::Gui& gui, cfg::Config& config) {
    // Cleared each pass, so nothing from an earlier pass stays when an item is not drawn.
    preview_area_.reset();
    item_rects_.clear();
    // The dimming covers the main page only; it is popped before binding_windows, which dim their
    // own content.
    if (pass.dimmed) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * capture_opacity);

    gui::style::heading("Settings", gui::style::screen_title, true, false);
    gui::style::heading("Player", gui::style::section, true, false);
    player_section(pass, config);
    if (pass.crosshair) gui.backend().want_crosshair();
    gui::style::heading("Input", gui::style::section, true, true);
    input_section(config);
    gui::style::heading("Graphics", gui::style::section, true, false);
    graphics_section(config);
    sound_section(config);
    online_section(config);
    accessibility_section(gui, config);

    gui::style::vertical_space(45.0f);
    if (gui::style::button("Back", true, 24.0f)) pass.back = true;
    note("Back");

    if (pass.dimmed) ImGui::PopStyleVar();
    binding_windows(pass, config);
}

void Settings::player_section(Pass& pass, cfg::Config& config) {
    gui::style::heading("Name", gui::style::subsection, true, true);
    // The name is edited in a copy and written back only when changed.
    std::string name(config.name.view());
    const bool name_edited = gui::style::text_field("##settings-name", name, 15.0f, cap_name);
    note("Name");
    if (name_edited) {
        // Keeps the text within the 100 bytes of MaxLenString, so the try_new result dereferenced
        // below holds a value.
        name = cut_to_bytes(std::move(name), name_max_bytes);
        if (name != config.name.view()) {
            config.name = *utils::max_len::MaxLenString<100>::try_new(std::move(name));
            config.changed = true;
        }
    }

    gui::style::heading("Colour", gui::style::subsection, true, true);
    centre_next(2.0f * ImGui::GetFrameHeight());
    // Salt 0 belongs to this picker; point_salt never returns 0 for gradient points.
    auto shown = player_colour_picker_.show(0);
    note("Player Colour");
    if (shown.changed) {
        config.colour = world::Colour(player_colour_picker_.get());
        config.changed = true;
    }
    // Stored each pass; reset by page, so it is empty when the picker does not provide one.
    preview_area_ = shown.preview;
    if (shown.preview_hovered) pass.crosshair = true;
}

void Settings::input_section(cfg::Config& config) {
    const auto& bindings = config.input_bindings.bindings();
    for (const Section& section : sections_) {
        const std::string name(section.name);
        bool open;
        {
            FontScope f(gui::Family::Proportional, 20.0f);
            // The first font scope ends before note, so the rectangle noted is the header's.
            open = ImGui::CollapsingHeader(name.c_str());
        }
        note(name);
        if (!open) continue;
        FontScope f(gui::Family::Proportional, 20.0f);
        const ImGuiStyle& st = ImGui::GetStyle();
        const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        bool first = true;
        for (settings::Action action : section.actions) {
            const std::string label(cfg::action_label(action));
            // A button's width is its text plus frame padding on both sides; a button that would
            // pass the column's right edge starts a new line.
            const float w = label_width(label) + st.FramePadding.x * 2.0f;
            if (!first) {
                ImGui::SameLine();
                if (ImGui::GetCursorPosX() + w > right) ImGui::NewLine();
            }
            first = false;
            ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(gui::style::button_text.r, gui::style::button_text.g,
                                                          gui::style::button_text.b, 255));
            // Clicking adds the action to the open binding windows, which binding_windows draws
            // later in the pass.
            if (ImGui::Button(label.c_str())) open_binding_windows_.insert(action);
            ImGui::PopStyleColor();
            note("action:" + label);
            if (ImGui::IsItemHovered()) {
                const ImVec2 m = ImGui::GetIO().MousePos;
                // The tooltip sits 12 points right of and 12 above the mouse.
                ImGui::SetNextWindowPos(ImVec2(m.x + 12.0f, m.y - 12.0f));
                ImGui::BeginTooltip();
                {
                    FontScope body(gui::Family::Proportional, gui::style::body_size);
                    ImGui::TextUnformatted("Bound to:");
                    const std::string list = add_input_list(bindings, action, "\n");
                    ImGui::TextUnformatted(list.c_str(), list.c_str() + list.size());
                }
                ImGui::EndTooltip();
            }
        }
        gui::style::vertical_space(10.0f);
    }
}

void Settings::graphics_section(cfg::Config& config) {
    auto& g = config.graphics;
    gui::style::heading("Sky", gui::style::subsection, true, true);
    {
        ImGui::PushID("settings-sky-preset");
        // The preview text is the current sky's entry; choosing any entry, including the current
        // one, sets changed.
        const std::size_t current = sky_index(g.sky);
        const std::string preview(sky_items[current]);
        gui::style::next_item_beside_label("Preset");
        if (ImGui::BeginCombo("Preset", preview.c_str())) {
            for (std::size_t i = 0; i < sky_items.size(); ++i) {
                const std::string item(sky_items[i]);
                if (ImGui::Selectable(item.c_str(), i == current)) {
                    g.sky = sky_of_index(i);
                    config.changed = true;
                }
            }
            ImGui::EndCombo();
        }
        note("Preset");
        ImGui::PopID();
    }
    if (std::holds_alternative<cfg::sky_choice::Custom>(g.sky)) {
        custom_sky_editor(config);
    } else {
        // Copies the preset's settings into custom_sky and switches to Custom, so editing starts
        // from the preset.
        if (gui::style::button("Use as Custom Preset", true, gui::style::body_size)) {
            g.custom_sky = cfg::to_config(std::get<cfg::sky_choice::Preset>(g.sky).preset);
            g.sky = cfg::sky_choice::Custom{};
            config.changed = true;
        }
        note("Use as Custom Preset");
    }

    gui::style::heading("Sky Performance", gui::style::subsection, true, true);
    ImGui::PushID("sky-performance");
    gui::style::label("Here are some settings you might want to disable for performance reasons.");
    {
        // Bounds for a U64 slider; they live until slider returns. Steps of 3 over 0..3 match the
        // fill's grab to four positions.
        std::uint64_t min = 0, max = 3;
        SliderSpec s{"Cloud Layers", ImGuiDataType_U64, &g.sky_perf.clouds, &min, &max, "%llu",
                     false, Fill::Filled, 3.0, 0.0, 3.0, group_slider_width};
        if (slider(s, static_cast<double>(g.sky_perf.clouds))) config.changed = true;
    }
    if (gui::style::checkbox("Stars", g.sky_perf.stars)) config.changed = true;
    gui::style::vertical_space(10.0f);
    gui::style::label(
        "Enabling the framebuffer renders clouds to a framebuffer, which is then used when rendering the stars so "
        "that they are coloured based on the clouds behind them. Disabling the framebuffer instead uses a constant "
        "colour for stars, and so is recommended if not rendering any cloud layers or if it's found to improve "
        "performance.");
    if (gui::style::checkbox("Framebuffer", g.sky_perf.framebuffer)) config.changed = true;
    ImGui::PopID();

    gui::style::heading("Particles", gui::style::subsection, true, true);
    ImGui::PushID("particles");
    auto& p = g.particles;
    // Each pair ties a checkbox label to the particle flag it edits.
    for (auto [label, field] : {std::pair{"Thrust", &p.thrust}, {"Powerup", &p.powerup}, {"Death", &p.death},
                                {"Hit", &p.hit}, {"Forcefield Deflection", &p.forcefield_deflection}})
        if (gui::style::checkbox(label, *field)) config.changed = true;
    ImGui::PopID();

    gui::style::heading("Forcefield", gui::style::subsection, true, true);
    if (gui::style::checkbox("Forcefield Lightning", g.forcefield_lightning)) config.changed = true;
}

void Settings::custom_sky_editor(cfg::Config& config) {
    auto& sky = config.graphics.custom_sky;
    ImGui::PushID("custom-sky");
    gui::style::vertical_space(15.0f);
    // Two gradients are assumed: custom_sky.gradients and gradient_picker_open_ need at least two
    // entries, and each gradient must hold the Bezier alternative or std::get throws.
    for (std::size_t i = 0; i < 2; ++i) {
        auto& curve = std::get<cfg::sky::gradient::Bezier>(sky.gradients[i]).curve;
        // Runs before the header check, so it runs whether or not the gradient is shown.
        extend_open_flags(gradient_picker_open_[i], curve.points.size());
        const std::string title = "Gradient " + std::to_string(i + 1);
        bool open;
        {
            FontScope f(gui::Family::Proportional, 15.0f);
            open = ImGui::CollapsingHeader(title.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        }
        if (open) gradient_editor(config, i);
    }
    if (float_slider("Cloud Brightness", sky.cloud_brightness, 0.0f, 1.0f, Fill::Unfilled)) config.changed = true;

    const bool was_ticked = sky.star_density > 0.0f;
    bool ticked = was_ticked;
    // The checkbox's return value is not used; edit_star_density finds the change by comparing
    // ticked with was_ticked.
    gui::style::checkbox("Stars", ticked);
    const StarDensitySlider s = edit_star_density(was_ticked, ticked, sky.star_density, config.changed);
    ImGui::BeginDisabled(!s.enabled);
    if (float_slider("Star Density (per Megapixel)", sky.star_density, s.min, 10000.0f, Fill::Filled,
                     s.logarithmic, "%.0f"))
        config.changed = true;
    ImGui::EndDisabled();

    if (float_slider("Star Intensity", sky.star_intensity, 0.0f, 2.0f, Fill::Unfilled)) config.changed = true;
    if (float_slider("Star Colour Brightness", sky.star_colour_brightness, 0.0f, 2.0f, Fill::Unfilled))
        config.changed = true;
    if (float_slider("Star Colour Offset", sky.star_colour_offset, 0.0f, 1.0f, Fill::Unfilled)) config.changed = true;
    ImGui::PopID();
}

void Settings::gradient_editor(cfg::Config& config, std::size_t index) {
    auto& curve = std::get<cfg::sky::gradient::Bezier>(config.graphics.custom_sky.gradients[index]).curve;
    auto& open = gradient_picker_open_[index];
    ImGui::PushID(static_cast<int>(index));
    if (float_slider("Pre Power", curve.pre_power, 0.0f, 2.0f, Fill::Unfilled)) config.changed = true;

    std::optional<PointRequest> request;
    // Rows stop at the shorter of the points and their open flags.
    const std::size_t rows = std::min(curve.points.size(), open.size());
    for (std::size_t i = 0; i < rows; ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button("+")) request = PointRequest{PointRequest::Kind::Insert, i};
        ImGui::SameLine();
        ImGui::BeginDisabled(curve.points.size() < 2);
        // Disabled below two points, and the size check also blocks removal, so a curve keeps at
        // least one point.
        if (ImGui::Button("\xE2\x88\x92") && curve.points.size() > 1)
            request = PointRequest{PointRequest::Kind::Remove, i};
        ImGui::EndDisabled();
        ImGui::SameLine();
        auto& point = curve.points[i];
        // One picker serves every point: it is loaded from the point and its open flag before show
        // and read back after, so each point's state lives in the curve and open, not in the
        // picker.
        gradient_colour_picker_.load(colour::bytes_from_point(point.x, point.y, point.z));
        gradient_colour_picker_.open = open[i];
        auto shown = gradient_colour_picker_.show(point_salt(index, i));
        note("gradient " + std::to_string(index + 1) + "/point " + std::to_string(i));
        open[i] = gradient_colour_picker_.open;
        if (shown.changed) {
            auto c = colour::point_from_bytes(gradient_colour_picker_.get());
            point = cfg::sky::Vec3{c[0], c[1], c[2]};
            config.changed = true;
        }
        ImGui::PopID();
    }
    // Insert and remove wait until after the loop, so the points are not changed while they are
    // shown.
    if (request && apply_point_request(curve, open, *request)) config.changed = true;

    if (float_slider("Post Power", curve.post_power, 0.0f, 2.0f, Fill::Unfilled)) config.changed = true;
    gui::style::vertical_space(10.0f);
    ImGui::PopID();
}

void Settings::sound_section(cfg::Config& config) {
    gui::style::heading("Sound", gui::style::section, true, true);
    auto& sound = config.sound;
    // Shown in percent and stored rounded to whole percent. Example: 37.6 is stored as 0.38.
    float shown = sound.amplitude * 100.0f;
    ImGui::BeginDisabled(sound.mute);
    if (float_slider("Volume", shown, 0.0f, 100.0f, Fill::Default, false, "%.0f%%")) {
        sound.amplitude = std::round(shown) / 100.0f;
        config.changed = true;
    }
    note("Volume");
    ImGui::EndDisabled();
    if (gui::style::checkbox("Mute", sound.mute)) config.changed = true;
    note("Mute");
}

void Settings::online_section(cfg::Config& config) {
    gui::style::heading("Online Servers", gui::style::section, true, true);
    gui::style::label("Configure which server is used to search for online games.");
    note("Online Servers/label");
    gui::style::heading("Host", gui::style::subsection, true, true);
    if (gui::style::text_field("##settings-discovery-host", config.online_discovery.host)) config.changed = true;
    note("Discovery Host");
    gui::style::heading("Port", gui::style::subsection, true, true);
    port_edit_.add();
    note("Discovery Port");
    // port_edit_ holds the typed text; value is set only when there is a value, and it is copied
    // only when it differs from the stored port.
    if (port_edit_.value && *port_edit_.value != config.online_discovery.port) {
        config.online_discovery.port = *port_edit_.value;
        config.changed = true;
    }
}

void Settings::accessibility_section(gui::Gui& gui, cfg::Config& config) {
    gui::style::heading("Accessibility", gui::style::section, true, true);
    auto& a = config.accessibility;
    // The slider edits the pending factor only; nothing takes effect until Apply.
    float_slider("Scale Factor", pending_scale_factor_, 0.5f, 3.0f, Fill::Filled, true, "%.2f");
    note("Scale Factor");
    ImGui::BeginDisabled(pending_scale_factor_ == a.scale_factor);
    // An empty 10 point item followed by SameLine(0, 0) moves the Apply button 10 points right.
    ImGui::Dummy(ImVec2(10.0f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    // The inequality is checked again because a click is still reported while the button is
    // disabled from the previous frame's state; Apply also sets the GUI zoom to the new scale.
    if (ImGui::Button("Apply") && pending_scale_factor_ != a.scale_factor) {
        a.scale_factor = pending_scale_factor_;
        gui.set_zoom_factor(a.gui_scale());
        config.changed = true;
    }
    note("Apply");
    ImGui::EndDisabled();
    gui::style::vertical_space(10.0f);
    gui::style::label(
        "Colourblindness might make it hard to distinguish between the powerups. Enabling this adds a label above "
        "each powerup which describes it.");
    if (gui::style::checkbox("Powerup Labels", a.powerup_labels)) config.changed = true;
    ImGui::BeginDisabled(!a.powerup_labels);
    // The row of 16 points of space and the checkbox, centred as a whole
    // (an indent would move the cursor back to the column's left edge).
    const float w = 16.0f + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                    label_width("Show when HUD is hidden");
    centre_next(w);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16.0f);
    if (ImGui::Checkbox("Show when HUD is hidden", &a.powerup_labels_hud_hidden)) config.changed = true;
    note("Show when HUD is hidden");
    ImGui::EndDisabled();
}

void Settings::binding_windows(Pass& pass, cfg::Config& config) {
    const auto& manager = config.input_bindings;
    // A copy, because a window closed in this loop is erased from open_binding_windows_.
    const std::vector<settings::Action> open(open_binding_windows_.begin(), open_binding_windows_.end());
    for (settings::Action action : open) {
        const std::string title = "Change Bindings for " + std::string(cfg::action_label(action));
        bool still_open = true;
        // A new window goes below the ones opened before it, down the right
        // edge, so that they do not hide each other (ImGui would put every
        // new window at the same place).
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        // An action keeps the slot it got the first time it opened, numbered by how many actions
        // had slots before it. Slots fill 5 rows and then 3 columns leftwards from the right edge,
        // then repeat. Example: slot 7 is row 2, column 1, at x = display.x - 300, y = 300.
        auto slot = binding_window_slots_.try_emplace(action, binding_window_slots_.size()).first->second;
        const float row = static_cast<float>(slot % 5), column = static_cast<float>(slot / 5 % 3);
        ImGui::SetNextWindowPos(ImVec2(display.x - 40.0f - 260.0f * column, 60.0f + 120.0f * row),
                                ImGuiCond_FirstUseEver, ImVec2(1.0f, 0.0f));
        // ImGui fits the window to its content only, which cut the title
        // (the only place naming the action) to "Change Bind".
        const ImGuiStyle& st = ImGui::GetStyle();
        // The title text plus frame padding, room for two font-sized title-bar buttons and both
        // borders.
        const float title_width = ImGui::CalcTextSize(title.c_str(), nullptr, true).x + 2.0f * st.FramePadding.x +
                                  2.0f * (ImGui::GetFontSize() + st.ItemInnerSpacing.x) + 2.0f * st.WindowBorderSize;
        // The widest window the screen holds (ImGui keeps a window's
        // automatic size within the display less its safe area); the
        // bindings line wraps within it.
        const float widest = std::max(display.x - 2.0f * st.DisplaySafeAreaPadding.x, 1.0f);
        const float line_room = std::max(widest - 2.0f * (st.WindowPadding.x + st.WindowBorderSize), 40.0f);
        // The minimum width is the title's, but never wider than the display allows.
        ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(title_width, widest), 0.0f), ImVec2(FLT_MAX, FLT_MAX));
        if (ImGui::Begin(title.c_str(), &still_open, ImGuiWindowFlags_AlwaysAutoResize)) {
            {
                const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
                item_rects_[std::string(cfg::action_label(action)) + "/window"] =
                    ItemRect{at.x, at.y, at.x + size.x, at.y + size.y};
            }
            // Dims the window's content while a capture is running, matching the main page.
            const bool dim = capturing_;
            if (dim) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * capture_opacity);
            const ImVec4 normal = ImGui::GetStyleColorVec4(ImGuiCol_Text);
            auto rgba = [](const ImVec4& c) {
                return gui::style::Rgba{static_cast<std::uint8_t>(c.x * 255.0f + 0.5f),
                                   static_cast<std::uint8_t>(c.y * 255.0f + 0.5f),
                                   static_cast<std::uint8_t>(c.z * 255.0f + 0.5f),
                                   static_cast<std::uint8_t>(c.w * 255.0f + 0.5f)};
            };
            const std::string label(cfg::action_label(action));
            gui::layout_job_helper::LayoutJobHelper{
                .size = 12.0f, .opacity = ImGui::GetStyle().Alpha, .wrap_width = line_room}
                .add("Bindings: ", strong_text)
                .add(add_input_list(manager.bindings(), action, ", "), rgba(normal))
                .show();
            note(label + "/bindings");
            gui::style::vertical_space(10.0f);
            if (bind_button_clicked("Select " + captured_text_, !capturing_)) start_capture(config.input_bindings);
            note(label + "/Select");
            // Whether the captured input already triggers this action; Bind is offered only when
            // it does not, Unbind only when it does, and neither during a capture.
            const bool bound = captured_input_ && manager.actions_of(*captured_input_).contains(action);
            if (bind_button_clicked("Bind", captured_input_ && !bound && !capturing_))
                pass.pending = PendingBinding{action, PendingBinding::Op::Bind};
            note(label + "/Bind");
            ImGui::SameLine();
            if (bind_button_clicked("Unbind", captured_input_ && bound && !capturing_))
                pass.pending = PendingBinding{action, PendingBinding::Op::Unbind};
            note(label + "/Unbind");
            if (dim) ImGui::PopStyleVar();
        }
        ImGui::End();
        // Runs after End, so the window's size and position this pass are known; the move shows
        // from the next pass.
        keep_on_screen(title);
        // Closing the window drops the action from the open set, but its slot is kept.
        if (!still_open) open_binding_windows_.erase(action);
    }
}

}  // namespace skarvelons::client::menus::settings_screen
