// `info HOST`: a server's build information through the executable.

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "support/dedicated_server.hpp"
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

TEST(InfoMode, APortWhereNothingListensIsRefusedAtOnce) {
    std::uint16_t port = 0;
    {
        asio::io_context io;
        asio::ip::udp::socket gone(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = gone.local_endpoint().port();
    }
    const auto start = std::chrono::steady_clock::now();
    auto r = run_skarvelons({"info", "127.0.0.1", "-p", std::to_string(port)}, plain);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::regex line(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ERROR  skarvelons\] failed receiving server info: )"
                          R"(failed connecting to "127\.0\.0\.1": connection refused\n$)");
    EXPECT_TRUE(std::regex_match(r.err, line)) << r.err;
    // Refused by the ICMP answer, not by any time-out (the handshake's is
    // 10 s, the idle one 30 s).
    EXPECT_LT(took, std::chrono::seconds(8));
}

TEST(InfoMode, PrintsARunningServersNineLabelledLines) {
    test::DedicatedServer server({});
    auto r = run_skarvelons({"info", "127.0.0.1", "-p", std::to_string(server.port())}, plain);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The server runs this very build: its record prints as our own does.
    EXPECT_EQ(r.out, run_skarvelons({"info"}, plain).out);
    std::vector<std::string> labels;
    for (std::size_t at = 0; at < r.out.size();) {
        auto end = r.out.find('\n', at);
        if (end == std::string::npos) break;
        labels.push_back(r.out.substr(at, r.out.find(": ", at) + 1 - at));
        at = end + 1;
    }
    // Five to nine lines: the nine labels in order, the optional four may be
    // missing.
    const std::vector<std::pair<std::string, bool>> all = {
        {"Name:", true},        {"Description:", true}, {"Version:", true},     {"Authors:", true},
        {"Main URL:", false},   {"Source URL:", true},  {"Commit Hash:", false}, {"Commit Tag:", false},
        {"Build Notes:", false}};
    std::size_t next = 0;
    for (const auto& label : labels) {
        while (next < all.size() && all[next].first != label) {
            EXPECT_FALSE(all[next].second) << "missing " << all[next].first;
            ++next;
        }
        ASSERT_LT(next, all.size()) << "unexpected or misplaced line " << label;
        ++next;
    }
    EXPECT_GE(labels.size(), 5u);
}

}  // namespace
}  // namespace skarvelons
