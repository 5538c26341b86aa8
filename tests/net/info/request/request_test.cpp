// Asking a server for its build information over loopback QUIC.
#include "net/info/request/request.hpp"

#include "answer_server.hpp"

#include <asio/detached.hpp>

namespace skarvelons::test {
namespace {

using wire::info::Info;

// false leaves main_url, commit_hash, commit_tag and build_notes absent; true fills all four, with
// a 40-character commit hash.
Info sample(bool optionals) {
    Info i{"Name", "Desc", "v9", "Someone", std::nullopt, "https://example.org/src", std::nullopt, std::nullopt,
           std::nullopt};
    if (optionals) {
        i.main_url = "https://example.org";
        i.commit_hash = std::string(40, 'a');
        i.commit_tag = "v9";
        i.build_notes = "notes";
    }
    return i;
}

TEST(InfoRequest, AnswersAndFailures) {
    struct Case {
        const char* name;
        Answer answer;
        std::optional<Info> info;  // else the error text
        std::string error;
    };
    // The info answer's limit is 65536 bytes, so 65537 is refused from its length before the eight
    // trailing bytes are read.
    const std::vector<Case> cases = {
        {"every field", {std::nullopt, framed(sample(true))}, sample(true), ""},
        {"optional fields absent", {std::nullopt, framed(sample(false))}, sample(false), ""},
        {"one byte after the record", {std::nullopt, framed(sample(false), 1)}, std::nullopt, "deserialisation: "},
        {"over-long answer", {std::nullopt, announced(65537)}, std::nullopt,
         "deserialisation: too long, 65537 > 65536 bytes"},
        {"refused", {std::string("no info here"), {}}, std::nullopt,
         "response: understod request but failed: no info here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_loop([&](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto server = make_server(ex);
            Started serving(ex, serve_once(server, c.answer));
            // Only host and port are passed; the request makes its own client endpoint.
            auto got = co_await net::info::request::request("127.0.0.1", server.local_address().port());
            if (c.info) {
                CO_ASSERT_TRUE(got.has_value());
                EXPECT_EQ(*got, *c.info);
            } else {
                CO_ASSERT_FALSE(got.has_value());
                EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
            }
            // The server saw exactly one Info subrequest.
            auto served = co_await serving.get();
            CO_ASSERT_TRUE(served.has_value());
            EXPECT_EQ(*served, wire::klev::init::Request(wire::klev::init::request::Info{}));
            server.close(0, "");
        });
    }
}

}  // namespace
}  // namespace skarvelons::test
