#pragma once
// Messages as short texts for comparing sequences in tests.

#include <string>
#include <vector>

#include "wire/message/message.hpp"

namespace skarvelons::test {

// "InitWorld(0)", "Update(ack)", "Timer", "Scores", "DScores", "SanityCheck",
// "Sound:Start", "Admin:text", "Chat:text", "Notice:text", "Echo:text",
// "Reply:text", "Spectators:n", "WorldExtension", "MiscExtension",
// "FromClient".
std::string show(const wire::message::Message& m);
std::vector<std::string> show(const std::vector<wire::message::Message>& ms);
// The text outputs alone, as `show` writes them; empty for anything else.
std::string show_text(const wire::message::Message& m);

}  // namespace skarvelons::test
