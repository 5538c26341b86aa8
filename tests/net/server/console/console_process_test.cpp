// The console of the real executable, driven as an administrator would: lines
// through a pipe, and keys through a pseudo-terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "help_texts.hpp"
#include "net/message_stream/networked/client.hpp"
#include "net/quic/tls.hpp"
#include "support/dedicated_server.hpp"
#include "support/klev_client.hpp"
#include "support/temp_dir.hpp"
#include "wire/info/info.hpp"
#include "wire/klev/init/play_request.hpp"
#include "wire/message/message.hpp"

namespace {

using skarvelons::test::DedicatedServer;
using skarvelons::test::KlevClient;
using skarvelons::test::TempDir;
using skarvelons::test::console_texts::ALL_HELP;
using skarvelons::test::console_texts::HELP_OF_HELP;
namespace quic = skarvelons::net::quic;
namespace networked = skarvelons::net::message_stream::networked;

struct Exchange {
    std::string line;    // typed without its line feed
    std::string output;  // everything the console prints for it
};

// Every line, then `exit`; the server must end by itself with status 0.
std::string run_script(DedicatedServer& server, const std::vector<Exchange>& script) {
    for (const Exchange& e : script) server.child().write_stdin(e.line + "\n");
    server.child().write_stdin("exit\n");
    EXPECT_EQ(server.child().wait(), 0) << server.child().err();
    return server.child().out();
}

std::string expected_output(const std::vector<Exchange>& script) {
    std::string all;
    for (const Exchange& e : script) all += e.output;
    return all;
}

std::string pem(const std::string& label, const quic::Der& der) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (std::size_t i = 0; i < der.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint32_t>(der[i]) << 16;
        if (i + 1 < der.size()) v |= static_cast<std::uint32_t>(der[i + 1]) << 8;
        if (i + 2 < der.size()) v |= der[i + 2];
        b64 += alphabet[(v >> 18) & 63];
        b64 += alphabet[(v >> 12) & 63];
        b64 += i + 1 < der.size() ? alphabet[(v >> 6) & 63] : '=';
        b64 += i + 2 < der.size() ? alphabet[v & 63] : '=';
    }
    std::string out = "-----BEGIN " + label + "-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
    return out + "-----END " + label + "-----\n";
}

// A fresh certificate for "localhost" and its key, as PEM files in `dir`.
void write_cert(const TempDir& dir, const std::string& cert_name, const std::string& key_name) {
    auto generated = quic::generate_self_signed("localhost");
    ASSERT_TRUE(generated) << generated.error();
    std::string chain;
    for (const auto& der : generated->chain) chain += pem("CERTIFICATE", der);
    std::ofstream(dir.file(cert_name), std::ios::binary) << chain;
    std::ofstream(dir.file(key_name), std::ios::binary) << pem("PRIVATE KEY", generated->key.der);
}

std::string help_text_of_status() {
    return "status - prints information about running game servers\n"
           "   status: Prints the status of all game servers, published servers and publications accepted.\n"
           "   status <ID>: Prints information about a server with the id of ID.\n";
}

std::string build_info(bool colour) {
    std::string text;
    skarvelons::wire::info::Info::this_build().write(text, colour);
    return text;
}

// A client connected but silent: its connection waits in the intake until
// the server closes it.
quic::Connection connect_silently(KlevClient& client, const asio::ip::udp::endpoint& server) {
    return client.run([&]() -> asio::awaitable<quic::Connection> {
        auto config = quic::new_insecure(quic::TransportMode::Normal);
        auto conn = co_await client.endpoint().connect(server, *config, "localhost");
        co_return conn ? *conn : quic::Connection();
    }());
}

void expect_shutdown_reason(KlevClient& client, const quic::Connection& connection) {
    auto reason = client.wait_closed(connection, std::chrono::seconds(30));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, quic::CloseReason::Kind::ApplicationClosed);
    EXPECT_EQ(reason->reason, "server shutting down");
}

// Every console command and every error of its arguments, on a server
// without game servers, through a pipe.
TEST(ConsoleProcess, EveryCommandAndItsErrorsThroughAPipe) {
    TempDir dir;
    write_cert(dir, "cert.pem", "key.pem");
    write_cert(dir, "other.pem", "other-key.pem");
    const std::string l65(65, 'x');
    const std::string missing = dir.file("missing.ron");
    const std::string unknown_privacy = "expected \"none\", \"loopback\", \"local\" or \"global\", got ";

    const std::vector<Exchange> script = {
        {"", ""},
        {"  \t ", ""},
        {"HELP", "error: unknown command of \"HELP\", run `help` for more info\n"},
        {"Help", "error: unknown command of \"Help\", run `help` for more info\n"},
        {"say 'unterminated", "error: failed parsing line: missing closing quote\n"},
        {"help", ALL_HELP},
        {"help help", HELP_OF_HELP},
        {"help exit", "exit - exits the server\n"},
        {"help foo", "error: help: unknown command of \"foo\"\n"},
        {"help a b", "error: help: expected at most 1 argument(s), got 2\n"},
        {"exit now", "error: exit: expected no arguments\n"},
        {"clear", "\x1b[H\x1b[2J\x1b[3J"},
        {"clear screen", "error: clear: expected no arguments\n"},
        {"info", build_info(false)},
        {"info me", "error: info: expected no arguments\n"},
        {"add", "error: add: expected at least 1 argument(s), got 0\n"},
        {"add a b c", "error: add: expected at most 2 argument(s), got 3\n"},
        {"add " + l65 + ":x.ron", "error: add: invalid game id: string too long\n"},
        {"add " + l65 + ":x.ron secret", "error: add: invalid privacy config: " + unknown_privacy + "\"secret\"\n"},
        {"add a:" + missing,
         "error: add: failed loading config: cannot read file \"" + missing + "\": No such file or directory\n"},
        {"remove", "error: remove: expected 1 argument(s), got 0\n"},
        {"remove a", "error: remove: cannot remove game server: game server with id \"a\" not found\n"},
        {"reload a b", "error: reload: expected 1 argument(s), got 2\n"},
        {"reload a", "error: reload: game id \"a\" does not exist\n"},
        {"rename a", "error: rename: expected 2 argument(s), got 1\n"},
        {"rename " + l65 + " b", "error: rename: string too long\n"},
        {"rename x x", "error: rename: equal game ids given\n"},
        {"rename a b", "error: rename: game id \"a\" does not exist\n"},
        {"privacy", "Default privacy = local\n"},
        {"privacy a b c", "error: privacy: expected at most 2 argument(s), got 3\n"},
        {"privacy x", "error: privacy: invalid privacy config: " + unknown_privacy + "\"x\"\n"},
        {"privacy loopback/global", "Updated default privacy config\n"},
        {"privacy", "Default privacy = loopback/global\n"},
        {"privacy global", "Updated default privacy config\n"},
        {"privacy", "Default privacy = global\n"},
        {"privacy a local", "error: privacy: game id \"a\" does not exist\n"},
        {"status a b", "error: status: expected at most 1 argument(s), got 2\n"},
        {"status", "Publishing disabled\nNot accepting publications\n\nNo game servers are running\n"},
        {"status a", "No game server with id \"a\" exists\n"},
        {"cert", "error: cert: expected 2 argument(s), got 0\n"},
        {"cert " + dir.file("none.pem") + " " + dir.file("key.pem"),
         "error: cert: failed loading certificate info: failed loading certificate chain at \"" +
             dir.file("none.pem") + "\": No such file or directory\n"},
        {"cert " + dir.file("cert.pem") + " " + dir.file("cert.pem"),
         "error: cert: failed loading certificate info: no private key found\n"},
        {"cert " + dir.file("cert.pem") + " " + dir.file("key.pem"), "Successfully updated certificate information!\n"},
        {"message", "error: message: expected at least one argument, got none\n"},
        {"message hi", ""},
        {"message a a hi", "error: message: game id \"a\" does not exist\n"},
        {"message b a hi", "error: message: game id \"b\" does not exist\n"},
        {"message " + std::string(4097, 'm'),
         "error: message: admin message too long, expected at most 4096 bytes, got 4097\n"},
    };

    DedicatedServer server({});
    KlevClient client;
    const quic::Connection connection = connect_silently(client, server.v4());
    ASSERT_TRUE(connection);
    EXPECT_EQ(run_script(server, script), expected_output(script));
    // `exit` closed the endpoint.
    expect_shutdown_reason(client, connection);
    // Nothing of the console goes to the log.
    for (const char* text : {"unknown command", "Default privacy", "Showing help"}) {
        EXPECT_EQ(server.child().err().find(text), std::string::npos) << server.child().err();
    }
}

// A new certificate applies to connections made afterwards, which still
// carry data: the endpoint's own transport settings (flow-control windows,
// idle time-out) go with it.
TEST(ConsoleProcess, CertReplacesTheCertificateForNewConnections) {
    TempDir dir;
    write_cert(dir, "cert.pem", "key.pem");
    write_cert(dir, "other.pem", "other-key.pem");
    DedicatedServer server({});
    KlevClient client;
    ASSERT_TRUE(client.info(server.v4()));

    // A key that belongs to another certificate.
    server.child().write_stdin("cert " + dir.file("cert.pem") + " " + dir.file("other-key.pem") + "\n");
    ASSERT_TRUE(server.child().wait_for_out("\n")) << server.child().err();
    EXPECT_EQ(server.child().out().rfind("error: cert: cannot create server config: ", 0), 0u) << server.child().out();
    EXPECT_TRUE(client.info(server.v4()));

    const std::size_t from = server.child().out().size();
    server.child().write_stdin("cert " + dir.file("cert.pem") + " " + dir.file("key.pem") + "\n");
    ASSERT_TRUE(server.child().wait_for_out("Successfully updated certificate information!\n", from));
    for (const auto& addr : {server.v4(), server.v6()}) {
        auto info = client.info(addr);
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(*info, skarvelons::wire::info::Info::this_build());
    }
    server.child().close_stdin();
    EXPECT_EQ(server.child().wait(), 0);
}

// The console on a terminal: the line editor with its prompt, typed at key by
// key once it has taken the terminal over.
class TypedConsole {
public:
    explicit TypedConsole(DedicatedServer& server)
        : server_(server), terminal_(::open(server.child().terminal_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TypedConsole() {
        if (terminal_ >= 0) ::close(terminal_);
    }

    // Waits for the prompt after everything seen so far and for the editor
    // to read keys one by one, then types `keys`.
    ::testing::AssertionResult type(const std::string& keys) {
        Child& child = server_.child();
        if (!child.wait_for_out("> ", seen_)) return ::testing::AssertionFailure() << "no prompt: " << child.out();
        seen_ = child.out().find("> ", seen_) + 2;
        if (!editing()) return ::testing::AssertionFailure() << "the line editor never took the terminal";
        child.write_stdin(keys);
        return ::testing::AssertionSuccess();
    }
    // Waits until the screen shows `text` after what was seen so far (the
    // program's line feeds arrive as CR LF).
    ::testing::AssertionResult shows(const std::string& text) {
        std::string screen_text;
        for (char c : text) {
            if (c == '\n') screen_text += '\r';
            screen_text += c;
        }
        Child& child = server_.child();
        if (!child.wait_for_out(screen_text, seen_)) {
            return ::testing::AssertionFailure() << "not shown: " << screen_text << "\nscreen: " << child.out();
        }
        seen_ = child.out().find(screen_text, seen_) + screen_text.size();
        return ::testing::AssertionSuccess();
    }
    // The screen from `from` on.
    std::string screen_since(std::size_t from) const { return server_.child().out().substr(from); }
    std::size_t seen() const { return seen_; }

private:
    using Child = skarvelons::test::Child;

    // The editor switches canonical input off while it reads a line.
    bool editing() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            termios mode{};
            if (::tcgetattr(terminal_, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    DedicatedServer& server_;
    int terminal_;
    std::size_t seen_ = 0;
};

// On a terminal: the prompt, replies with the terminal's line ends, `clear`
// and `info` in colour, Ctrl+C throwing the typed line away, the history
// with its editing keys, and Ctrl+D on an empty line ending the server.
TEST(ConsoleProcess, LineEditingOnATerminal) {
    DedicatedServer server(skarvelons::test::Child::Terminal{}, {},
                           {{"TERM", "xterm"}, {"NO_COLOR", std::nullopt}, {"CLICOLOR", std::nullopt},
                            {"CLICOLOR_FORCE", std::nullopt}});
    KlevClient client;
    const quic::Connection connection = connect_silently(client, server.v4());
    ASSERT_TRUE(connection);
    TypedConsole console(server);

    ASSERT_TRUE(console.type("HELP\r"));
    ASSERT_TRUE(console.shows("error: unknown command of \"HELP\", run `help` for more info\n"));
    ASSERT_TRUE(console.type("rename a\r"));
    ASSERT_TRUE(console.shows("error: rename: expected 2 argument(s), got 1\n"));
    ASSERT_TRUE(console.type("clear\r"));
    ASSERT_TRUE(console.shows("\x1b[H\x1b[2J\x1b[3J"));
    ASSERT_TRUE(console.type("info\r"));
    ASSERT_TRUE(console.shows(build_info(true)));

    // Ctrl+C at the prompt is a key of the editor: the half-typed line goes,
    // nothing runs, the server is not interrupted.
    ASSERT_TRUE(console.type("remove half a li\x03"));
    ASSERT_TRUE(console.shows("remove half a li\n"));
    const std::size_t after_interrupt = console.seen();
    ASSERT_TRUE(console.type("status\r"));
    ASSERT_TRUE(console.shows("Publishing disabled\nNot accepting publications\n\nNo game servers are running\n"));
    EXPECT_EQ(console.screen_since(after_interrupt).find("error"), std::string::npos);

    // Ctrl+P brings back "status", Ctrl+A goes to its start.
    ASSERT_TRUE(console.type("\x10\x01help \r"));
    ASSERT_TRUE(console.shows(help_text_of_status()));
    ASSERT_TRUE(console.type("\x10\x10\x10\x10\x10\r"));  // five lines back: "rename a"
    ASSERT_TRUE(console.shows("error: rename: expected 2 argument(s), got 1\n"));

    ASSERT_TRUE(console.type("\x04"));
    expect_shutdown_reason(client, connection);
    EXPECT_EQ(server.child().wait(), 0) << server.child().err();
    EXPECT_EQ(server.child().err().find("Ctrl+C"), std::string::npos) << server.child().err();
}

// A small open arena for five clients.
std::string write_arena(const TempDir& dir, const std::string& file, const std::string& name) {
    std::ofstream(dir.file(file)) << "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: "
                                     "[Constant(0.0)]), discovery: (name: \""
                                  << name << "\", desc: \"\"), max_clients: Some(5))";
    return dir.file(file);
}

// A player of one game of the server, through the client's own message
// stream.
class Player {
public:
    Player(KlevClient& client, const asio::ip::udp::endpoint& server, std::string game_id) {
        using Started = networked::ClientMessageStream::Started;
        auto started = client.run([&]() -> asio::awaitable<std::expected<Started, std::string>> {
            auto config = quic::new_insecure(quic::TransportMode::Normal);
            auto conn = co_await client.endpoint().connect(server, *config, "localhost");
            if (!conn) co_return std::unexpected("failed connecting: " + conn.error().text);
            connection_ = *conn;
            skarvelons::wire::klev::init::PlayRequest request;
            request.game_id = std::move(game_id);
            co_return co_await networked::ClientMessageStream::try_new(
                *conn, skarvelons::wire::Security::Insecure, std::move(request));
        }());
        if (!started) {
            error_ = started.error();
            return;
        }
        stream_ = std::move(started->stream);
    }

    const std::string& error() const { return error_; }
    bool joined() const { return stream_ != nullptr; }
    const quic::Connection& connection() const { return connection_; }

    // Reads until an admin text arrives (at most 30 s): its text, or nothing
    // when the stream ends or the time runs out.
    std::optional<std::string> next_admin_text() {
        namespace message = skarvelons::wire::message;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stream_ && std::chrono::steady_clock::now() < until) {
            auto received = stream_->receive();
            if (!received) return std::nullopt;
            if (!*received) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            auto* misc = std::get_if<message::MiscMessage>(&**received);
            auto* text = misc ? std::get_if<message::misc_message::TextOutput>(misc) : nullptr;
            auto* admin = text ? std::get_if<message::text_output::Admin>(&text->output) : nullptr;
            if (admin) return std::string(admin->text.as_str());
        }
        return std::nullopt;
    }

private:
    quic::Connection connection_;
    std::unique_ptr<networked::ClientMessageStream> stream_;
    std::string error_;
};

// One line after another, each reply read whole before the next line goes:
// a `help exit` after every line marks where its reply ends.
class PipedConsole {
public:
    explicit PipedConsole(DedicatedServer& server) : child_(server.child()) {}

    std::string say(const std::string& line) {
        static const std::string marker = "exit - exits the server\n";
        child_.write_stdin(line + "\nhelp exit\n");
        if (!child_.wait_for_out(marker, from_)) return "(no reply) " + child_.out() + child_.err();
        const std::string out = child_.out();
        const std::size_t end = out.find(marker, from_);
        std::string reply = out.substr(from_, end - from_);
        from_ = end + marker.size();
        return reply;
    }

private:
    skarvelons::test::Child& child_;
    std::size_t from_ = 0;
};

std::string status_block(const std::string& path, const std::string& privacy) {
    return "   path = " + path + "\n   0/5 players\n   privacy = " + privacy + "\n";
}

// The commands that change the game servers of a running server, with the
// players in them: admin texts reach the players of the games named, a
// reload that fails keeps the game and its players, removed and replaced
// games close their players' connections, and `exit` closes the rest.
TEST(ConsoleProcess, GameServersAndTheirPlayers) {
    TempDir dir;
    const std::string a = write_arena(dir, "a.ron", "A");
    const std::string b = write_arena(dir, "b.ron", "B");
    DedicatedServer server({"a:" + a});
    KlevClient client;
    PipedConsole console(server);

    EXPECT_EQ(console.say("status a"), "Showing status of game server \"a\":\n" + status_block(a, "local"));
    EXPECT_EQ(console.say("add b:" + b + " global"), "");
    EXPECT_EQ(console.say("add b:" + a), "error: add: failed adding game server: game server with id \"b\" already exists\n");
    EXPECT_EQ(console.say("status"), "Publishing disabled\nNot accepting publications\n\n"
                                     "Showing status of all game servers:\n"
                                     "\"a\":\n" + status_block(a, "local") + "\n"
                                     "\"b\":\n" + status_block(b, "global"));
    EXPECT_EQ(console.say("rename b a"), "error: rename: new game id \"a\" already exists\n");
    EXPECT_EQ(console.say("rename b c"), "");
    EXPECT_EQ(console.say("privacy c none/loopback"), "Updated privacy config\n");
    EXPECT_EQ(console.say("status c"), "Showing status of game server \"c\":\n" + status_block(b, "none/loopback"));

    Player in_a(client, server.v4(), "a");
    ASSERT_TRUE(in_a.joined()) << in_a.error() << server.child().err();
    Player in_c(client, server.v4(), "c");
    ASSERT_TRUE(in_c.joined()) << in_c.error();

    EXPECT_EQ(console.say("message a 'hello a'"), "");
    EXPECT_EQ(in_a.next_admin_text(), "hello a");
    EXPECT_EQ(console.say("message 'to all'"), "");
    EXPECT_EQ(in_a.next_admin_text(), "to all");
    EXPECT_EQ(in_c.next_admin_text(), "to all");
    EXPECT_EQ(console.say("message c a c 'twice'"), "error: message: duplicate game id \"c\"\n");
    EXPECT_EQ(console.say("message c a both"), "");
    EXPECT_EQ(in_a.next_admin_text(), "both");
    EXPECT_EQ(in_c.next_admin_text(), "both");

    // The configuration of c is gone: c keeps running with its player.
    std::filesystem::remove(b);
    EXPECT_EQ(console.say("reload c"),
              "error: reload: failed loading config: cannot read file \"" + b + "\": No such file or directory\n");
    EXPECT_EQ(console.say("message c 'still here'"), "");
    EXPECT_EQ(in_c.next_admin_text(), "still here");

    // A reload replaces the game: its players are let go.
    EXPECT_EQ(console.say("reload a"), "");
    expect_shutdown_reason(client, in_a.connection());
    EXPECT_EQ(console.say("remove c"), "");
    expect_shutdown_reason(client, in_c.connection());
    EXPECT_EQ(console.say("status"), "Publishing disabled\nNot accepting publications\n\n"
                                     "Showing status of all game servers:\n"
                                     "\"a\":\n" + status_block(a, "local"));

    Player again(client, server.v4(), "a");
    ASSERT_TRUE(again.joined()) << again.error();
    server.child().write_stdin("exit\n");
    expect_shutdown_reason(client, again.connection());
    EXPECT_EQ(server.child().wait(), 0) << server.child().err();
}

}  // namespace
