/*
 * Wraps the SDL and ImGui integration, the baked fonts and a `Current` holding pointers to both
 * into one heap-held `Impl`, which `ImGui` reaches through `io.UserData`. Because `Impl` sits
 * behind a `unique_ptr`, those pointers stay valid when `Gui` is moved. `try_new` builds the
 * platform, loads the fonts, sets the options and style, and bakes the first atlas. Each pass
 * rebakes the fonts when they are stale, then runs the caller's contents between `begin_pass` and
 * `end_pass`. `run_menu` puts a pass inside a full-screen panel, counts scroll changes as activity
 * and renders. `menu_event` and `redraw_due` decide when a menu asks the window for another frame.
 */
#include "client/gui/gui.hpp"

#include <imgui.h>

#include <cstdlib>

#include "client/gui/current.hpp"
#include "client/gui/style.hpp"
#include "log/log.hpp"

namespace skarvelons::client::gui {

namespace {

constexpr std::string_view log_target = "skarvelons::gui";
// The font atlas is the GUI's one texture.
constexpr gui::backend::TextureId font_texture = 1;

// Used where a failure happens inside a pass or a render and cannot be returned to the caller.
[[noreturn]] void fatal(const std::string& message) {
    log::error(log_target, "{}", message);
    std::abort();
}

}  // namespace

struct Gui::Impl {
    std::unique_ptr<gui::backend::SdlPlatform> backend;
    Fonts fonts;
    // Filled after construction with the addresses of `fonts` and `backend` in this same object;
    // `io.UserData` points at it.
    Current current;

    // Bakes the fonts again when the pixels per point changed or new sizes
    // were asked for; the new atlas reaches the painter with the next render.
    std::expected<void, std::string> prepare_fonts() {
        float ppp = backend->pixels_per_point();
        if (!fonts.needs_rebuild(ppp)) return {};
        // Makes this GUI's context current before `GetIO`, since the rebuild writes into that
        // context's atlas.
        backend->make_current();
        ImGuiIO& io = ImGui::GetIO();
        auto image = fonts.rebuild(*io.Fonts, ppp, backend->painter().max_texture_side());
        if (!image) return std::unexpected(image.error());
        // Draw commands that use the atlas then name texture 1, the texture whose pixels
        // `queue_set_texture` below replaces.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture)));
        // The default font is looked up in the freshly baked atlas at body size, so plain ImGui
        // text uses a font that exists after the rebuild.
        io.FontDefault = fonts.get(Family::Proportional, style::body_size);
        backend->queue_set_texture(font_texture, gui::backend::ImageDelta{std::move(*image), std::nullopt, {}});
        return {};
    }
};

// With `activity_redraw` at 500 ms, activity at time t gives true at t+300 ms and false at t+600
// ms.
bool redraw_due(Clock::time_point now, Clock::time_point last_activity) {
    return now < last_activity || now - last_activity < activity_redraw;
}

bool redraw_due(Clock::time_point now, const MenuCommon& common) {
    // The pass count keeps a menu redrawing for two passes after activity, however long those
    // passes took.
    return common.passes_since_activity < activity_passes || redraw_due(now, common.last_activity);
}

Gui::Gui(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Gui::Gui(Gui&&) noexcept = default;
Gui& Gui::operator=(Gui&&) noexcept = default;
Gui::~Gui() = default;

std::expected<Gui, std::string> Gui::try_new(const platform::GlDisplay& display, platform::Window& window,
                                             const std::filesystem::path& data_root, float gui_scale) {
    // `o` is the platform integration; it is moved into `Impl` only after the fonts have loaded
    // too.
    auto o = gui::backend::SdlPlatform::try_new(display, window);
    if (!o) return std::unexpected(o.error());
    (*o)->set_zoom_factor(gui_scale);
    // The fonts are looked up under the `data` folder of `data_root`, in its `fonts` subfolder.
    auto fonts = Fonts::load(data_root / "data");
    if (!fonts) return std::unexpected(fonts.error());

    // `current` starts empty because it needs the addresses of members that exist only once the
    // `Impl` has been allocated.
    auto impl = std::make_unique<Impl>(Impl{std::move(*o), std::move(*fonts), {}});
    impl->current = Current{&impl->fonts, impl->backend.get()};
    impl->backend->make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.UserData = &impl->current;
    // ImGui scrolls five lines of the window's font per wheel step: with
    // body text of 12 points that is the 60 points per step wanted. Zooming
    // by keyboard shortcuts stays off (ImGui has it off by default).
    io.FontAllowUserScaling = false;
    // Windows can be dragged by their title bar only, not by their body.
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    style::apply(ImGui::GetStyle());
    // The first atlas is baked here, so the first pass already has a font texture; a bake failure
    // makes `try_new` fail.
    if (auto baked = impl->prepare_fonts(); !baked) return std::unexpected(baked.error());
    return Gui(std::move(impl));
}

bool Gui::on_event(const platform::WindowEvent& event) { return impl_->backend->on_event(event); }
bool Gui::input_waiting() const { return impl_->backend->input_waiting(); }

void Gui::set_cursor_control(bool gui_sets_cursor) {
    impl_->backend->make_current();
    ImGuiIO& io = ImGui::GetIO();
    // Clearing the flag lets ImGui set the pointer shape; setting it leaves the pointer to the
    // match.
    if (gui_sets_cursor) io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    else io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
}

void Gui::run_pass(const std::function<void()>& contents, const platform::Frame* frame) {
    // `exchange` consumes the discard request, so it affects only this call.
    bool redo = std::exchange(discard_next_pass, false);
    // The loop runs at most three passes, because `again` is false once `pass` reaches 2.
    // `end_pass` gets false for a pass that is about to be redone.
    for (int pass = 0;; ++pass) {
        // Fonts asked for by the previous pass are baked here, before the next pass lays out.
        if (auto baked = impl_->prepare_fonts(); !baked) fatal(baked.error());
        impl_->backend->begin_pass(frame);
        contents();
        // Sizes asked for the first time were drawn with a stand-in.
        bool again = pass < 2 && (redo || impl_->fonts.needs_rebuild(impl_->backend->pixels_per_point()));
        impl_->backend->end_pass(!again);
        if (!again) break;
        // Later passes repeat only because of fonts, not because of the discard.
        redo = false;
    }
}

bool Gui::run_menu(MenuCommon& common, const platform::Frame& frame, std::string_view page_id,
                   const std::function<void()>& contents) {
    // These start as the stored scroll position and receive the child window's scroll from inside
    // the pass.
    float scroll_x = common.scroll_x, scroll_y = common.scroll_y;
    run_pass([&] {
        const ImGuiIO& io = ImGui::GetIO();
        // The panel covers the whole display and has no decoration. The two style variables and
        // one colour pushed here are popped after `End`, in the same counts.
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(style::menu_background.r, style::menu_background.g,
                                                           style::menu_background.b, 255));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("##central_panel", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus);
        auto [x, y] = style::menu_page(page_id, contents);
        scroll_x = x;
        scroll_y = y;
        ImGui::End();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
    }, &frame);
    // The count saturates at `activity_passes`, because `redraw_due` only compares against that
    // value.
    if (common.passes_since_activity < activity_passes) ++common.passes_since_activity;
    // Smooth scrolling runs over several frames: keep drawing while it moves.
    if (scroll_x != common.scroll_x || scroll_y != common.scroll_y) {
        common.scroll_x = scroll_x;
        common.scroll_y = scroll_y;
        common.touch(Clock::now());
    }
    // The menu pass renders its own output, so screens do not call `render` after `run_menu`.
    render(frame);
    if (common.leave) {
        // `leave` is one-shot: it is cleared here so the next pass of the same screen does not
        // leave again.
        common.leave = false;
        return true;
    }
    return false;
}

void Gui::render(const platform::Frame& frame) {
    if (auto r = impl_->backend->render(frame); !r) fatal(r.error());
}

float Gui::zoom_factor() const { return impl_->backend->zoom_factor(); }
void Gui::set_zoom_factor(float zoom) { impl_->backend->set_zoom_factor(zoom); }
gui::backend::SdlPlatform& Gui::backend() { return *impl_->backend; }

void menu_event(Gui& gui, platform::Window& window, MenuCommon& common, const platform::LoopEvent& event,
                Clock::time_point now) {
    using LK = platform::LoopEvent::Kind;
    using WK = platform::WindowEvent::Kind;
    if (event.kind == LK::Window) {
        bool wants = gui.on_event(event.window);
        // The redraw request itself is excluded from activity; otherwise each redraw would count
        // as activity and request the next, forever. A mouse button counts even when the GUI
        // ignores it.
        if ((wants || event.window.kind == WK::MouseInput) && event.window.kind != WK::RedrawRequested) {
            common.touch(now);
            window.request_redraw();
        }
    } else if (event.kind == LK::AboutToWait) {
        // Runs just before the loop sleeps: a redraw is asked for while activity is recent or the
        // backend holds input no pass has seen.
        if (redraw_due(now, common) || gui.input_waiting()) window.request_redraw();
    }
}

}  // namespace skarvelons::client::gui
