#pragma once
// State shared by the loop, the window and the context of one client run.
// Its end shuts the video subsystem down, after the last of them is gone.

#include <array>
#include <cstdint>

struct SDL_Cursor;

namespace skarvelons::client::platform {

struct Shared {
    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared();

    bool redraw_requested = false;
    std::uint32_t wake_event = 0;
    // The system cursors the window has shown, made on first use.
    std::array<SDL_Cursor*, 7> cursors{};
};

}  // namespace skarvelons::client::platform
