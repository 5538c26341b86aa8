#pragma once
// The one fixed step of the world: every rule of the step uses this length,
// on the server, in the client's copy and in its prediction.

namespace skarvelons::world {

inline constexpr float STEPS_PER_SECOND = 240.0f;
inline constexpr float DT = 1.0f / STEPS_PER_SECOND;
// The 32-bit float nearest to 1/240, which every side must use.
static_assert(DT == 0.004166667f);

}  // namespace skarvelons::world
