// `info HOST`: a server's build information through the executable.

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <regex>

#include "support/process.hpp"

namespace skarvelons {
namespace {

using test::run_skarvelons;
using Env = std::map<std::string, std::optional<std::string>>;

const Env plain{{"SKARVELONS_LOG", std::nullopt}, {"SKARVELONS_LOG_STYLE", std::nullopt},
                {"CLICOLOR_FORCE", std::nullopt}, {"NO_COLOR", std::nullopt},
                {"CLICOLOR", std::nullopt},       {"CI", std::nullopt}};

TEST(InfoMode, NoServerAtTheAddressFailsWithStatusOne) {
    // A port that is taken but never answers.
    asio::io_context io;
    asio::ip::udp::socket silent(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto port = std::to_string(silent.local_endpoint().port());
    auto r = run_skarvelons({"info", "127.0.0.1", "-p", port}, plain);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::regex line(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ERROR  skarvelons\] failed receiving server info: .+\n$)");
    EXPECT_TRUE(std::regex_match(r.err, line)) << r.err;
}

}  // namespace
}  // namespace skarvelons
