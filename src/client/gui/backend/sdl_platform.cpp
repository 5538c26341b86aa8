#include "client/gui/backend/sdl_platform.hpp"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string_view>
#include <utility>

#include "log/log.hpp"

namespace skarvelons::client::gui::backend {

SdlPlatform::SdlPlatform(Painter painter, SDL_Window* window) : painter_(std::move(painter)), window_(window) {}

namespace {

// A ratio of SDL's two figures, which are right or stale together.
float scale_factor(SDL_Window* window) {
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    return w > 0 && dw > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f;
}

// SDL numbers the buttons left, middle, right; ImGui left, right, middle.
int imgui_button(std::uint8_t sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

KeyTaps::Mods mods_of(std::uint16_t sdl_mods) {
    KeyTaps::Mods m = 0;
    if (sdl_mods & KMOD_CTRL) m |= KeyTaps::ctrl;
    if (sdl_mods & KMOD_SHIFT) m |= KeyTaps::shift;
    if (sdl_mods & KMOD_ALT) m |= KeyTaps::alt;
    if (sdl_mods & KMOD_GUI) m |= KeyTaps::super;
    return m;
}

// Whether ImGui acts on a press of the key by itself: the keys it names
// (editing keys, Tab, Enter, Escape), but letters and the space bar only in
// shortcuts; otherwise they just type text.
bool command_key(const ImGuiIO& io, int scancode, KeyTaps::Mods mods) {
    for (int k = 0; k < ImGuiKey_COUNT; ++k) {
        if (io.KeyMap[k] != scancode) continue;
        const bool types = k == ImGuiKey_Space || (k >= ImGuiKey_A && k <= ImGuiKey_Z);
        return !types || (mods & (KeyTaps::ctrl | KeyTaps::super)) != 0;
    }
    return false;
}

}  // namespace

std::expected<std::unique_ptr<SdlPlatform>, std::string> SdlPlatform::try_new(const platform::GlDisplay& display,
                                                                               platform::Window& window) {
    auto painter = Painter::try_new(display);
    if (!painter) return std::unexpected(painter.error());
    std::unique_ptr<SdlPlatform> o(new SdlPlatform(std::move(*painter), window.native()));
    o->native_pixels_per_point_ = static_cast<float>(window.scale_factor());
    o->context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(o->context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini beside the executable
    io.LogFilename = nullptr;
    io.BackendRendererName = "ombrivex";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // A held key repeats as the keyboard repeats it, a press per repeat
    // event; ImGui's own repeat, counted in pass time, would add more.
    io.KeyRepeatDelay = FLT_MAX;
    if (!ImGui_ImplSDL2_InitForOpenGL(window.native(), SDL_GL_GetCurrentContext()))
        return std::unexpected(std::string("cannot set up the GUI input state"));
    return o;
}

SdlPlatform::~SdlPlatform() {
    if (context_) {
        ImGui::SetCurrentContext(context_);
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(context_);
    }
    if (crosshair_) SDL_FreeCursor(crosshair_);
    if (arrow_) SDL_FreeCursor(arrow_);
}

void SdlPlatform::make_current() const { ImGui::SetCurrentContext(context_); }

bool SdlPlatform::update_native_pixels_per_point() {
    float s = scale_factor(window_);
    if (s == native_pixels_per_point_) return false;
    native_pixels_per_point_ = s;
    return true;
}

bool SdlPlatform::on_event(const platform::WindowEvent& event) {
    using K = platform::WindowEvent::Kind;
    if (event.kind == K::RedrawRequested) return true;
    if (!event.raw) return false;
    make_current();
    SDL_Event e;
    std::memcpy(&e, event.raw->bytes.data(), sizeof e);
    if (e.type == SDL_MOUSEMOTION) {
        pointer_taps_.moved(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        pointer_taps_.moved(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        pointer_taps_.button(imgui_button(e.button.button), e.type == SDL_MOUSEBUTTONDOWN);
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        // The modifiers as the event left them: the library's current
        // ones may already be those of later events.
        const ImGuiIO& io = ImGui::GetIO();
        const int scancode = e.key.keysym.scancode;
        const KeyTaps::Mods mods = mods_of(e.key.keysym.mod);
        if (scancode >= 0 && scancode < IM_ARRAYSIZE(io.KeysDown))
            key_taps_.key(static_cast<std::uint32_t>(scancode), e.type == SDL_KEYDOWN, command_key(io, scancode, mods),
                          mods);
    } else if (e.type == SDL_TEXTINPUT) {
        key_taps_.text(std::string_view(e.text.text, ::strnlen(e.text.text, sizeof e.text.text)));
    } else {
        ImGui_ImplSDL2_ProcessEvent(&e);
    }
    switch (event.kind) {
    case K::Resized:
    case K::Focused:
    case K::KeyboardInput:
    case K::MouseInput:
    case K::ScaleFactorChanged:
    case K::CursorMoved:
    case K::CursorLeft:
    case K::MouseWheel:
    case K::TextInput: return true;
    default: return false;
    }
}

void SdlPlatform::begin_pass(const platform::Frame* frame) {
    make_current();
    update_native_pixels_per_point();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The platform layer takes the pointer as the global one less SDL's
    // window position, which a fullscreen request no window manager carried
    // out leaves stale; the pointer relative to the window, as its events
    // gave it, is right always (a held button keeps it past the edges). The
    // position and the buttons are the ones the events let this pass see.
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        auto at = pointer_taps_.position();
        if (!at) {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            at = std::pair(static_cast<float>(x), static_cast<float>(y));
        }
        io.MousePos = SDL_GetMouseFocus() == window_ ? ImVec2(at->first, at->second) : ImVec2(-FLT_MAX, -FLT_MAX);
    }
    for (int b = 0; b < PointerTaps::BUTTONS; ++b) io.MouseDown[b] = pointer_taps_.down(b);
    // The platform layer has just put up ImGui's own pointer shape; keep the
    // crosshair while it is wanted, so that it does not flicker.
    if (crosshair_shown_ && crosshair_) SDL_SetCursor(crosshair_);
    // The platform layer speaks window coordinates (physical pixels divided
    // by the scale factor); the GUI speaks points, a zoom factor further.
    const float ppp = pixels_per_point();
    auto [w, h] = frame ? std::pair{frame->width, frame->height} : platform::drawable_size(window_);
    io.DisplaySize = ImVec2(static_cast<float>(w) / ppp, static_cast<float>(h) / ppp);
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / zoom_, io.MousePos.y / zoom_);
    if (!(io.DeltaTime > 0.0f)) io.DeltaTime = 1e-4f;
    let_in_keys(io);
    ImGui::NewFrame();
    pointer_taps_.pass_started();
}

void SdlPlatform::let_in_keys(ImGuiIO& io) {
    const KeyTaps::Pass pass = key_taps_.pass_starting();
    const KeyTaps::Mods mods = key_taps_.mods();
    io.KeyCtrl = (mods & KeyTaps::ctrl) != 0;
    io.KeyShift = (mods & KeyTaps::shift) != 0;
    io.KeyAlt = (mods & KeyTaps::alt) != 0;
    io.KeySuper = (mods & KeyTaps::super) != 0;
    // NewFrame takes a key as pressed when its time down was below zero:
    // this pass's command key is, even when it was down at the last pass
    // (a repeat), and no other key is, so that the pass sees one press.
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k) {
        const bool down = key_taps_.down().contains(static_cast<std::uint32_t>(k));
        io.KeysDown[k] = down;
        if (pass.pressed == static_cast<std::uint32_t>(k)) io.KeysDownDuration[k] = -1.0f;
        else if (down && io.KeysDownDuration[k] < 0.0f) io.KeysDownDuration[k] = 0.0f;
    }
    if (!pass.text.empty()) io.AddInputCharactersUTF8(pass.text.c_str());
}

void SdlPlatform::end_pass(bool keep) {
    make_current();
    const bool was_shown = crosshair_shown_;
    crosshair_shown_ = crosshair_wanted_;
    crosshair_wanted_ = false;
    if (crosshair_shown_) {
        if (!crosshair_) crosshair_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
        if (!arrow_) arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        if (crosshair_) SDL_SetCursor(crosshair_);
    } else if (was_shown && arrow_) {
        // This pass began with the crosshair put back up; the next one
        // starts with ImGui's own shape again.
        SDL_SetCursor(arrow_);
    }
    if (keep) {
        ImGui::Render();
        pass_kept_ = true;
    } else {
        ImGui::EndFrame();
    }
    for (const std::string& url : urls_)
        if (SDL_OpenURL(url.c_str()) != 0)
            log::warn("skarvelons::gui", "cannot open link {}: {}", url, SDL_GetError());
    urls_.clear();
}

std::expected<void, std::string> SdlPlatform::render(const platform::Frame& frame) {
    make_current();
    auto sets = std::move(pending_set_);
    auto frees = std::move(pending_free_);
    pending_set_.clear();
    pending_free_.clear();
    for (const auto& [id, delta] : sets)
        if (auto r = painter_.set_texture(id, delta); !r) return r;
    if (pass_kept_) {
        pass_kept_ = false;
        if (const ImDrawData* data = ImGui::GetDrawData(); data && data->Valid)
            if (auto r = painter_.paint(frame, pixels_per_point(), *data); !r) return r;
    }
    for (TextureId id : frees) painter_.free_texture(id);
    return {};
}

}  // namespace skarvelons::client::gui::backend
