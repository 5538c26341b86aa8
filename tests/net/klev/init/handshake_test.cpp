// The handshake byte by byte: requests as the client writes them, answers
// as the server writes them, and how each side reads the other.
#include <gtest/gtest.h>

#include "memory_io.hpp"
#include "net/klev/init/client.hpp"
#include "net/klev/init/server.hpp"
#include "support/hex.hpp"

namespace skarvelons::test {
namespace {

namespace init = wire::klev::init;
using init::RawResponse;
using init::Request;

// Builds a message as raw bytes: the ASCII text first (the "klEv" magic on requests, "Klev" on
// answers), then the bytes parsed from the hex string, so cat("Klev", "00 00") gives six bytes.
std::vector<std::uint8_t> cat(std::string_view text, std::string_view hex) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    auto tail = from_hex(hex);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Bare text bytes, used for the detail strings that follow a length byte in the answers below.
std::vector<std::uint8_t> txt(std::string_view text) { return {text.begin(), text.end()}; }

// The left vector is taken by value and appended to, so chains such as cat(...) + txt(...) build
// one vector without changing either argument's owner.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

init::PlayRequest empty_play() { return init::PlayRequest{}; }

// A default PlayRequest whose game id is len copies of 'g'; it sizes a request body to a chosen
// length.
init::PlayRequest play_with_game_id(std::size_t len) {
    init::PlayRequest p;
    p.game_id = std::string(len, 'g');
    return p;
}

// ---- requests ----

TEST(InitRequest, EncodesOneSubrequestPerKind) {
    // Info and Discover are kinds 1 and 2 at version 0 with an empty payload: body length 3, then
    // kind, version and a zero payload length.
    EXPECT_EQ(to_hex(*init::encode_request(init::request::Info{})), to_hex(cat("klEv", "03 01 00 00")));
    EXPECT_EQ(to_hex(*init::encode_request(init::request::Discover{})), to_hex(cat("klEv", "03 02 00 00")));
    // Empty game id, spectate false, empty name, black, empty extension.
    EXPECT_EQ(to_hex(*init::encode_request(init::request::Play{empty_play()})),
              to_hex(cat("klEv", "0a 00 04 07 00 00 00 00 00 00 00")));
    // Every key byte is 0xAB; only the header is compared as hex, and the key is covered by the
    // size check.
    init::publish::Subscribe sub;
    sub.key.bytes.fill(0xAB);
    auto bytes = *init::encode_request(init::request::Publish{sub});
    // kind 3, version 0, payload: variant 1 then the 32 key bytes.
    EXPECT_EQ(to_hex(std::span(bytes).first(9)), to_hex(cat("klEv", "24 03 00 21 01")));
    EXPECT_EQ(bytes.size(), 9u + 32u);
}

// The debug text prints a Publish key only as "Key" and never its bytes, while the other fields
// show their values.
TEST(InitRequest, DebugTextWithholdsTheKey) {
    init::publish::Init i;
    i.return_port = 4080;
    i.key.bytes.fill(7);
    EXPECT_EQ(init::debug_string(init::request::Publish{i}), "Publish(Init { return_port: 4080, host: None, key: Key })");
    EXPECT_EQ(init::debug_string(init::request::Info{}), "Info");
    EXPECT_EQ(init::debug_string(init::request::Play{empty_play()}),
              "Play(PlayRequest { game_id: \"\", spectate: false, style: PlayerStyle { name: MaxLenArcStr(\"\"), "
              "colour: Colour([0, 0, 0]) }, extension: [] })");
}

TEST(PlayRequestRecord, NameOfAHundredBytesIsTheLimit) {
    // Builds a bare PlayRequest record, not a framed request: the name length is one byte, then n
    // bytes of 'n', colour 1 2 3 and an empty extension.
    auto encode_name = [](std::size_t n) {
        std::vector<std::uint8_t> bytes = from_hex("00 00");  // game id, spectate
        bytes.push_back(static_cast<std::uint8_t>(n));
        bytes.insert(bytes.end(), n, 'n');
        auto tail = from_hex("01 02 03 00");
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    auto ok = skarvelons::utils::encoding::decode<init::PlayRequest>(encode_name(100));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->style.name.size(), 100u);
    EXPECT_EQ(ok->style.colour, world::colour::Colour(1, 2, 3));
    // One byte past the limit makes the decode fail with the string-length error instead of
    // cutting the name.
    auto bad = skarvelons::utils::encoding::decode<init::PlayRequest>(encode_name(101));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "string too long");
}

// ---- responses on the wire ----

TEST(InitResponse, SerialisesEveryStatus) {
    struct Case {
        RawResponse response;
        std::vector<std::uint8_t> bytes;
    };
    // What follows the status byte differs per status, so each status is pinned to its exact
    // bytes; the server's encoding of these must not drift from what the client reads.
    const Case cases[] = {
        {RawResponse::success(0), cat("Klev", "00 00")},
        {RawResponse::understood(2, "no"), cat("Klev", "01 02 02") + txt("no")},
        {RawResponse{init::Status::GenericError, 0, 0, "e"}, cat("Klev", "02 01 65")},
        {RawResponse::server_failed("x"), cat("Klev", "03 01 78")},
        {RawResponse::bad_payload(1, ""), cat("Klev", "04 01 00")},
        // 65536 as a Vu30: class 16448, w = 49088: c0 | low six bits... see below.
        {RawResponse::too_long(65536), [] {
             // The limit is appended with the codec's own varint writer rather than as
             // hand-written bytes, then a zero byte.
             std::vector<std::uint8_t> v = cat("Klev", "05");
             wire::klev::vu30::extend_vu30(v, 65536);
             v.push_back(0);
             return v;
         }()},
        {RawResponse::unsupported_request(), cat("Klev", "06 00")},
        {RawResponse::unsupported_version(0, 4), cat("Klev", "07 00 04 00")},
    };
    // Serialising must succeed for every status; the status number is streamed to name a failing
    // case.
    for (const auto& c : cases) {
        auto bytes = c.response.serialise();
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(to_hex(*bytes), to_hex(c.bytes)) << static_cast<int>(c.response.status);
    }
    // The limit 65536 is three bytes: 80, then (65536 - 16448) >> 6 = 767 as 2 bytes.
    EXPECT_EQ(to_hex(*RawResponse::too_long(65536).serialise()), to_hex(cat("Klev", "05 80 ff 02 00")));
}

TEST(InitResponse, FailureTexts) {
    using K = init::FailureResponse::Kind;
    // Plain fields, the response built in the loop: a table of records that
    // hold strings trips a false g++ 12 warning in the Release build.
    struct Case {
        K kind;
        std::uint32_t number;
        std::string_view detail;
        std::string_view text;
    };
    // Unknown ignores its detail, TooLong and UnsupportedVersion print their number, an empty
    // Understood detail drops the colon, and only a version of 536870912 or more is called a
    // development version and also shows its detail.
    const Case cases[] = {
        {K::Understood, 0, "too many clients, limit is 8", "understod request but failed: too many clients, limit is 8"},
        {K::Understood, 0, "", "understod request but failed"},
        {K::GenericError, 0, "x", "error: x"},
        {K::ServerFailed, 0, "empty subrequest array", "server failed processing request: empty subrequest array"},
        {K::BadPayload, 0, "string too long", "bad request payload: string too long"},
        {K::TooLong, 65536, "", "message was too long, server says it violated size limit of 65536"},
        {K::UnsupportedRequest, 0, "", "unsupported request"},
        {K::UnsupportedVersion, 4, "", "unsupported version, server supports version 4"},
        {K::UnsupportedVersion, 536870911, "", "unsupported version, server supports version 536870911"},
        {K::UnsupportedVersion, 536870912, "old",
         "unsupported version, server supports version 536870912 (which is a development version): old"},
        {K::Unknown, 0, "ignored", "unknown"},
    };
    for (const auto& c : cases) {
        // The table holds only views; each response gets an owned copy of its detail.
        const init::FailureResponse failure{c.kind, c.number, std::string(c.detail)};
        EXPECT_EQ(failure.to_string(), c.text);
    }
}

// ---- the client half ----

struct ClientRun {
    // Outcome of one client exchange: its result, the bytes the client flushed (bytes written but
    // never flushed are left out) and how many answer bytes it read.
    std::expected<void, Error> result;
    std::vector<std::uint8_t> written;
    std::size_t answer_consumed;
};

// Runs client_exchange to its end on a private io_context, feeding it answer and recording what it
// flushed and consumed.
ClientRun run_client(const Request& request, std::vector<std::uint8_t> answer) {
    MemoryReader reader(std::move(answer));
    MemoryWriter writer;
    auto result = run_sync(skarvelons::net::klev::init::client_exchange(reader, writer, request));
    return {result, writer.flushed, reader.consumed()};
}

TEST(InitClient, WritesAndFlushesTheRequestThenAcceptsSuccessForIndexZero) {
    auto run = run_client(init::request::Info{}, cat("Klev", "00 00"));
    EXPECT_TRUE(run.result.has_value());
    // Comparing the flushed bytes shows the request was both written and flushed, not left in the
    // writer's buffer.
    EXPECT_EQ(to_hex(run.written), to_hex(cat("klEv", "03 01 00 00")));
}

TEST(InitClient, ChecksEveryAnswer) {
    std::vector<std::uint8_t> too_long_65536 = cat("Klev", "05");
    wire::klev::vu30::extend_vu30(too_long_65536, 65536);
    too_long_65536.push_back(0);
    // A limit of 50 fits in the single varint byte 0x32, while 65536 takes three bytes.
    std::vector<std::uint8_t> too_long_50 = cat("Klev", "05 32 00");

    struct Case {
        Request request;
        std::vector<std::uint8_t> answer;
        std::string error;
    };
    // The client checks each answer against its own request: a nonzero index is refused since one
    // subrequest was sent; a Too Long whose limit is at least the request length (65536 against
    // 100) or an Unsupported Version naming the version it sent (4) is invalid data, while a limit
    // of 50 or version 5 is passed on as the server's response. Input that ends early gives
    // "disconnected", and a detail that is not UTF-8 a deserialisation error.
    const std::vector<Case> cases = {
        {init::request::Info{}, cat("Klev", "00 01"), "invalid data: invalid subrequest index, expected zero"},
        {init::request::Info{}, cat("Klev", "01 03 00"), "invalid data: invalid subrequest index, expected zero"},
        {init::request::Info{}, cat("Klev", "04 01 00"), "invalid data: invalid subrequest index, expected zero"},
        {init::request::Info{}, cat("Klev", "07 01 05 00"), "invalid data: invalid subrequest index, expected zero"},
        // A 100-byte body: a game id of 89 bytes.
        {init::request::Play{play_with_game_id(89)}, too_long_65536,
         "invalid data: server claims maximum length is 65536 but returns Too Long for request of length 100"},
        {init::request::Play{play_with_game_id(89)}, too_long_50,
         "response: message was too long, server says it violated size limit of 50"},
        {init::request::Play{empty_play()}, cat("Klev", "07 00 04 00"),
         "invalid data: server claims it supports version 4 but returns Unsupported Version"},
        {init::request::Play{empty_play()}, cat("Klev", "07 00 05 00"),
         "response: unsupported version, server supports version 5"},
        {init::request::Play{empty_play()},
         cat("Klev", "01 00 1c") + txt("too many clients, limit is 8"),
         "response: understod request but failed: too many clients, limit is 8"},
        {init::request::Info{}, cat("Klev", "02 01 65"), "response: error: e"},
        {init::request::Info{}, cat("Klev", "03 00"), "response: server failed processing request"},
        {init::request::Info{}, cat("Klev", "04 00 01 78"), "response: bad request payload: x"},
        {init::request::Info{}, cat("Klev", "06 00"), "response: unsupported request"},
        {init::request::Info{}, cat("Klev", "08 ff ff"), "response: unknown"},
        {init::request::Info{}, cat("KleV", "00 00"), "invalid data: invalid magic number, got [75, 108, 101, 86]"},
        {init::request::Info{}, cat("Kle", ""), "disconnected"},
        {init::request::Info{}, cat("Klev", "01 00 05 61"), "disconnected"},
        // A text that is not UTF-8.
        {init::request::Info{}, cat("Klev", "03 01 ff"), "deserialisation: invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        auto run = run_client(c.request, c.answer);
        // The expected text labels the case if the exchange unexpectedly succeeds.
        ASSERT_FALSE(run.result.has_value()) << c.error;
        EXPECT_EQ(run.result.error().to_string(), c.error);
    }
}

TEST(InitClient, UnknownStatusReadsNothingAfterIt) {
    auto run = run_client(init::request::Info{}, cat("Klev", "08 ff ff"));
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().kind(), Error::Kind::Response);
    // Five is the four magic bytes plus the status byte: the unknown status 8 ends the read,
    // leaving the two ff bytes unread.
    EXPECT_EQ(run.answer_consumed, 5u);
}

TEST(InitClient, ResponseTextOverTheLimitIsRefusedBeforeItIsRead) {
    std::vector<std::uint8_t> answer = cat("Klev", "03");
    // The text length is one over the 65536 limit and no text bytes follow; getting "too long"
    // rather than "disconnected" shows the length is checked before any text is read.
    wire::klev::vu30::extend_vu30(answer, 65537);
    auto run = run_client(init::request::Info{}, answer);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().to_string(), "deserialisation: too long, 65537 > 65536 bytes");
}

// ---- the server half ----

struct ServerRun {
    // Outcome of one server_receive: the chosen request or error, the answer bytes flushed, and
    // the request bytes consumed.
    std::expected<init::Chosen, Error> result;
    std::vector<std::uint8_t> answer;
    std::size_t consumed;
};

ServerRun run_server(std::vector<std::uint8_t> request) {
    MemoryReader reader(std::move(request));
    MemoryWriter writer;
    auto result = run_sync(skarvelons::net::klev::init::server_receive(reader, writer));
    // Bytes written but not flushed fail the test, so every answer the server writes must also be
    // flushed.
    EXPECT_TRUE(writer.buffered.empty()) << "an answer left unflushed";
    return {std::move(result), writer.flushed, reader.consumed()};
}

TEST(InitServer, AnswersWhatItCannotServe) {
    std::vector<std::uint8_t> over_limit = cat("klEv", "");
    // Only the magic and a length one over 65536 are sent; the server must answer from the length
    // alone.
    wire::klev::vu30::extend_vu30(over_limit, 65537);  // and no body at all
    // Body length 11 with a payload length of 8, where the version-4 Play record takes 7 bytes,
    // leaves one payload byte over.
    std::vector<std::uint8_t> trailing_play = cat("klEv", "0b 00 04 08 00 00 00 00 00 00 00 00");

    struct Case {
        std::string name;
        std::vector<std::uint8_t> request;
        std::vector<std::uint8_t> answer;
        std::string error;
    };
    // The server answers once for the whole request: with nothing it can serve, an unsupported
    // version outranks an unknown kind and unknown kinds alone give status 6; faults in the body's
    // framing (no subrequests, a subrequest header cut off, a payload past the body, a body
    // shorter than its length) are answered as server failures with a fixed text, while a payload
    // that fails to decode is a bad payload at its index. The returned error mirrors the answer.
    const std::vector<Case> cases = {
        {"old play version", cat("klEv", "03 00 03 00"), cat("Klev", "07 00 04 00"),
         "response: unsupported version, server supports version 4"},
        {"old play version, then unknown kind", cat("klEv", "06 00 03 00 09 00 00"), cat("Klev", "07 00 04 00"),
         "response: unsupported version, server supports version 4"},
        {"unknown kinds only", cat("klEv", "06 09 00 00 3f 00 00"), cat("Klev", "06 00"),
         "response: unsupported request"},
        {"info with a payload", cat("klEv", "04 01 00 01 00"),
         cat("Klev", "04 00 21") + txt("expected empty subrequest payload"),
         "response: bad request payload: expected empty subrequest payload"},
        {"body over the limit", over_limit, cat("Klev", "05 80 ff 02 00"),
         "response: message was too long, server says it violated size limit of 65536"},
        {"empty body", cat("klEv", "00"),
         cat("Klev", "03 16") + txt("empty subrequest array"),
         "response: server failed processing request: empty subrequest array"},
        {"play payload with a trailing byte", trailing_play,
         cat("Klev", "04 00 2f") +
             txt("Slice had bytes remaining after deserialization"),
         "response: bad request payload: Slice had bytes remaining after deserialization"},
        {"subrequest cut short", cat("klEv", "02 01 00"),
         cat("Klev", "03 1b") + txt("cannot read subrequest info"),
         "response: server failed processing request: cannot read subrequest info"},
        {"payload beyond the body", cat("klEv", "04 01 00 05 00"),
         cat("Klev", "03 1b") + txt("subrequest payload too long"),
         "response: server failed processing request: subrequest payload too long"},
        {"body cut short", cat("klEv", "0a 01 00"),
         cat("Klev", "03 16") + txt("failed reading request"),
         "response: server failed processing request: failed reading request"},
    };
    for (const auto& c : cases) {
        auto run = run_server(c.request);
        ASSERT_FALSE(run.result.has_value()) << c.name;
        // The case name labels each failing check, since several cases share one answer.
        EXPECT_EQ(to_hex(run.answer), to_hex(c.answer)) << c.name;
        EXPECT_EQ(run.result.error().to_string(), c.error) << c.name;
    }
}

TEST(InitServer, BodyOverTheLimitIsAnsweredBeforeAnyBodyByteIsRead) {
    std::vector<std::uint8_t> request = cat("klEv", "");
    wire::klev::vu30::extend_vu30(request, 65537);
    // The header is the magic plus the length varint; consumed equal to it shows none of the 70000
    // following bytes were read before the answer.
    const std::size_t header = request.size();
    request.resize(request.size() + 70000, 0);
    auto run = run_server(request);
    EXPECT_EQ(run.consumed, header);
    EXPECT_EQ(to_hex(run.answer), to_hex(cat("Klev", "05 80 ff 02 00")));
}

TEST(InitServer, WrongMagicGetsNoAnswer) {
    // A wrong magic and a magic cut short both end in an error with no answer written at all.
    for (auto request : {cat("KLEV", "03 01 00 00"), cat("kl", "")}) {
        auto run = run_server(request);
        ASSERT_FALSE(run.result.has_value());
        EXPECT_TRUE(run.answer.empty());
    }
    auto run = run_server(cat("KLEV", "03 01 00 00"));
    EXPECT_EQ(run.result.error().to_string(), "invalid data: invalid magic number, got [75, 76, 69, 86]");
}

TEST(InitServer, ChoosesTheFirstSubrequestItCanServe) {
    struct Case {
        std::vector<std::uint8_t> request;
        Request expected;
        std::uint32_t index;
    };
    // The index is the chosen subrequest's position in the body: unknown kind 9 is skipped for the
    // Info at 1, and an Info at version 1 is passed over for the Discover at 1 with no answer
    // about the version.
    const std::vector<Case> cases = {
        {cat("klEv", "03 01 00 00"), init::request::Info{}, 0},
        {cat("klEv", "06 09 00 00 01 00 00"), init::request::Info{}, 1},
        // A version mismatch only matters when nothing is chosen.
        {cat("klEv", "06 01 01 00 02 00 00"), init::request::Discover{}, 1},
        {cat("klEv", "0a 00 04 07 00 00 00 00 00 00 00"), init::request::Play{empty_play()}, 0},
    };
    for (const auto& c : cases) {
        auto run = run_server(c.request);
        ASSERT_TRUE(run.result.has_value()) << run.result.error().to_string();
        EXPECT_EQ(run.result->request, c.expected);
        EXPECT_EQ(run.result->index, c.index);
        EXPECT_TRUE(run.answer.empty()) << "the server process answers a chosen request";
    }
}

// Each request kind, written by encode_request as the client would, must decode on the server to
// an equal value.
TEST(InitServer, ReadsWhatTheClientWrites) {
    init::publish::Init publish;
    publish.return_port = 4080;
    publish.host = *wire::hostname::Hostname::try_new("example.org");
    // Each key byte is set to its own index, so a reordered or shifted key shows up as a mismatch.
    for (std::size_t i = 0; i < publish.key.bytes.size(); ++i) publish.key.bytes[i] = static_cast<std::uint8_t>(i);
    init::PlayRequest play;
    play.game_id = "arena";
    play.spectate = true;
    play.style.name = *world::player::style::PlayerName::try_new("Ada");
    play.style.colour = world::colour::Colour(10, 20, 30);
    play.extension = {1, 2, 3};
    const Request requests[] = {init::request::Play{play}, init::request::Info{}, init::request::Discover{},
                                init::request::Publish{publish}, init::request::Publish{init::publish::Subscribe{publish.key}}};
    for (const auto& r : requests) {
        auto run = run_server(*init::encode_request(r));
        ASSERT_TRUE(run.result.has_value()) << run.result.error().to_string();
        EXPECT_EQ(run.result->request, r) << init::debug_string(r);
    }
}

TEST(InitServer, BadPublishHostNameIsABadPayload) {
    init::publish::Init publish;
    // Only the last 32 bytes of this encoding, the key, are reused after the replaced prefix.
    auto bytes = init::encode_payload(init::request::Publish{publish});
    // Replace the absent host by a present one with an upper-case letter.
    std::vector<std::uint8_t> payload = {0x00, 0x00, 0x01, 0x01, 'A'};
    payload.insert(payload.end(), bytes.end() - 32, bytes.end());
    // Kind 3, version 0 and a one-byte payload length; this length and the body length pushed
    // below are single bytes, like the small lengths written in hex throughout this test file.
    std::vector<std::uint8_t> body = {0x03, 0x00, static_cast<std::uint8_t>(payload.size())};
    body.insert(body.end(), payload.begin(), payload.end());
    std::vector<std::uint8_t> request = cat("klEv", "");
    request.push_back(static_cast<std::uint8_t>(body.size()));
    request.insert(request.end(), body.begin(), body.end());
    auto run = run_server(request);
    ASSERT_FALSE(run.result.has_value());
    // The host name is checked while the payload is decoded, so it surfaces as a bad payload and
    // not as a server failure.
    EXPECT_EQ(run.result.error().to_string(),
              "response: bad request payload: expected lowercase ASCII letters, digits, hyphens and dots");
}

}  // namespace
}  // namespace skarvelons::test
