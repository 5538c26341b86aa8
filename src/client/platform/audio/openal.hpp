#pragma once
// The engine's output through OpenAL Soft on the default device. Distance,
// Doppler and panning of OpenAL stay off: the mixer computes gain, rate and
// stereo placement and hands them over per voice.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "client/platform/audio/mixer.hpp"

namespace skarvelons::client::platform::audio {

// Opens the output `device` (the default one when none) with up to
// `max_voices` voices; the error says why there is no output.
std::expected<std::unique_ptr<Backend>, std::string> open_openal(std::size_t max_voices,
                                                                 const std::optional<std::string>& device);

}  // namespace skarvelons::client::platform::audio
