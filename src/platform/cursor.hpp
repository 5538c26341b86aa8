#pragma once
// The pointer's shape over the client's window, chosen per frame by the
// screen on top. Main thread only, with the video subsystem running.

#include <cstdint>

namespace skarvelons::platform {

enum class SystemCursor : std::uint8_t { Arrow, Hand, Text, Wait, Progress };

// Shows the shape; asking for the shape already shown does nothing. Without
// a video subsystem (tests without a display) nothing happens.
void set_system_cursor(SystemCursor cursor);

}  // namespace skarvelons::platform
