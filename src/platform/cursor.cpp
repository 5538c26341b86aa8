/*
 * Turns the game's cursor shapes into SDL system cursors and shows them. One SDL cursor made here
 * is remembered across calls, so each request either does nothing or creates the new shape, shows
 * it and frees the one it replaces.
 */
#include "platform/cursor.hpp"

#include <SDL.h>


namespace skarvelons::platform {

namespace {

// Any value outside the five named shapes falls through the switch and gets the arrow.
SDL_SystemCursor sdl_shape(SystemCursor cursor) {
    switch (cursor) {
    case SystemCursor::Arrow: return SDL_SYSTEM_CURSOR_ARROW;
    case SystemCursor::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case SystemCursor::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case SystemCursor::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case SystemCursor::Progress: return SDL_SYSTEM_CURSOR_WAITARROW;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace

void set_system_cursor(SystemCursor cursor) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    // Both statics live for the whole program; `current` is only ever a cursor created by this
    // function, and `shown` is the shape it was made with.
    static SDL_Cursor* current = nullptr;
    static SystemCursor shown = SystemCursor::Arrow;
    // SDL frees its cursors when video stops: one that is no longer the
    // active cursor is forgotten, not freed.
    if (current && SDL_GetCursor() != current) current = nullptr;
    if (current && shown == cursor) return;
    // With no cursor of ours active, asking for Arrow creates nothing and leaves SDL's own cursor
    // in place.
    if (!current && cursor == SystemCursor::Arrow) return;
    SDL_Cursor* made = SDL_CreateSystemCursor(sdl_shape(cursor));
    if (!made) return;
    SDL_SetCursor(made);
    // The old cursor is freed only after the new one is active, so the cursor SDL is showing is
    // never freed.
    if (current) SDL_FreeCursor(current);
    current = made;
    shown = cursor;
}

}  // namespace skarvelons::platform
