#pragma once
// The one fixed step of the world: every rule of the step uses this length,
// on the server, in the client's copy and in its prediction.

namespace skarvelons::world {

inline constexpr float DT = 0.004166667f;  // 1/240 s

}  // namespace skarvelons::world
