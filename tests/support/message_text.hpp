#pragma once
// Messages as short texts for comparing sequences in tests.

#include <string>
#include <vector>

#include "net/message/message.hpp"

namespace skarvelons::test {

// "InitWorld(0)", "Update(ack)", "Timer", "Scores", "DScores", "SanityCheck",
// "Sound:Start", "Admin:text", "Chat:text", "Notice:text", "Echo:text",
// "Reply:text", "Spectators:n", "WorldExtension", "MiscExtension",
// "FromClient".
std::string show(const net::message::Message& m);
std::vector<std::string> show(const std::vector<net::message::Message>& ms);
// The text outputs alone, as `show` writes them; empty for anything else.
std::string show_text(const net::message::Message& m);

}  // namespace skarvelons::test
