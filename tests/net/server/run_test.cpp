// Start-up of the dedicated server through the real executable: each failure
// ends the process with status 1 and its one error line, context first.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <string>
#include <vector>

#include "net/socket/udp.hpp"
#include "support/process.hpp"

namespace {

using skarvelons::test::run_skarvelons;

// The error line's message: what follows the logger's "] " on the line that
// names the target "skarvelons".
std::string error_message(const std::string& err) {
    const std::string marker = "ERROR  skarvelons] ";
    const auto at = err.find(marker);
    if (at == std::string::npos) return "no error line in:\n" + err;
    const auto start = at + marker.size();
    return err.substr(start, err.find('\n', start) - start);
}

struct StartCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

class StartUpFailure : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUpFailure, EndsWithStatusOneAndItsText) {
    const auto& c = GetParam();
    std::vector<std::string> args{"server", "-p", "0", "--lan-discovery", "disabled"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = run_skarvelons(args);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(error_message(result.err), c.message);
    // Nothing was served.
    EXPECT_EQ(result.err.find("Starting the server!"), std::string::npos);
}

const std::string no_privacy = R"(expected "none", "loopback", "local" or "global", got "bogus")";

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailure,
    ::testing::Values(
        StartCase{"BadPrivacy", {"-P", "bogus"}, "invalid default privacy config: " + no_privacy},
        // The privacy is looked at before the address.
        StartCase{"BadPrivacyBeforeBadAddress", {"-P", "bogus", "-a", "localhost"},
                  "invalid default privacy config: " + no_privacy},
        StartCase{"DiscoverabilityAboveJoinability", {"-P", "global/local"},
                  "invalid default privacy config: discoverability (global) cannot be above joinability (local)"},
        StartCase{"HostNameAsAddress", {"-a", "localhost"}, "invalid address: invalid IP address syntax"},
        StartCase{"AddressWithZone", {"-a", "fe80::1%1"}, "invalid address: invalid IP address syntax"},
        StartCase{"AddressWithPort", {"-a", "127.0.0.1:4080"}, "invalid address: invalid IP address syntax"},
        StartCase{"GameIdTooLong", {std::string(65, 'g') + ":x.ron"},
                  "invalid router entry: invalid game id: string too long"},
        StartCase{"ServerNameTooLong", {"--server-name", std::string(254, 'a')},
                  "cannot create endpoint args: invalid hostname: too long, expected at most 253 bytes"},
        StartCase{"ServerNameUpperCase", {"--server-name", "Example.org"},
                  "cannot create endpoint args: invalid hostname: expected lowercase ASCII letters, digits, "
                  "hyphens and dots"}),
    [](const auto& info) { return info.param.name; });

TEST(StartUp, APortInUseFailsWithTheBracketedAddress) {
    asio::io_context io;
    // Held by this test for the whole run of the server.
    auto taken = skarvelons::net::socket::udp::create(io.get_executor(),
                                                      asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0));
    ASSERT_TRUE(taken);
    const auto port = std::to_string(taken->local_endpoint().port());
    auto result = run_skarvelons({"server", "-p", port, "--lan-discovery", "disabled"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(error_message(result.err), "failed binding socket on [::]:" + port + ": Address already in use");

    auto v4 = run_skarvelons({"server", "-a", "0.0.0.0", "-p", port, "--lan-discovery", "disabled"});
    EXPECT_EQ(v4.status, 1);
    EXPECT_EQ(error_message(v4.err), "failed binding socket on 0.0.0.0:" + port + ": Address already in use");
}

TEST(StartUp, AcceptsTheAnyAddressesAndAnEmptyServerName) {
    // Without a console the server would run on; these only check that start-up
    // gets past its checks to the bind (which then fails on a taken port).
    asio::io_context io;
    auto taken = skarvelons::net::socket::udp::create(io.get_executor(),
                                                      asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0));
    ASSERT_TRUE(taken);
    const auto port = std::to_string(taken->local_endpoint().port());
    for (const std::string addr : {"::", "0.0.0.0"}) {
        auto result = run_skarvelons({"server", "-a", addr, "-p", port, "--server-name", "", "--lan-discovery",
                                      "disabled"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(error_message(result.err).find("failed binding socket on "), std::string::npos) << result.err;
    }
}

}  // namespace
