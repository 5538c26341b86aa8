/*
 * Drives a Repl line by line against FakeEndpoint and FakeGames, checking each command's printed
 * output and its effect on the router, the started games and the endpoint. The Console fixture
 * clears the output before each line and lists the router's ids and paths. It also remembers the
 * Notify ticket, so a test can tell whether a command changed the routing. The last tests feed
 * run() a ScriptedReader to check history, end of input, read errors and the closing of the
 * endpoint when the console ends.
 */
#include "net/server/console/repl.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "fake_endpoint.hpp"
#include "help_texts.hpp"

namespace {
using namespace skarvelons::net::server::console;
using skarvelons::wire::privacy::PrivacyConfig;
using skarvelons::wire::privacy::PrivacyLevel;
using skarvelons::test::console_fakes::FakeEndpoint;
using skarvelons::test::console_fakes::FakeGames;
using skarvelons::test::console_texts::ALL_HELP;
using skarvelons::test::console_texts::HELP_OF_HELP;

// Uses one level for both parts. When the two parts match, the status output prints a single word,
// such as "privacy = local"; otherwise it prints discoverability/joinability, such as
// "none/loopback".
PrivacyConfig both(PrivacyLevel level) { return PrivacyConfig{level, level}; }

class Console : public ::testing::Test {
protected:
    std::shared_ptr<FakeEndpoint> endpoint = std::make_shared<FakeEndpoint>();
    FakeGames games;
    std::ostringstream out;
    // Members are built in declaration order, so endpoint, games and out already exist when the
    // Repl is constructed from them.
    Repl repl{endpoint, games.starter(), both(PrivacyLevel::Local), out, false};

    // What one line prints.
    std::string line(std::string_view text) {
        // Emptying the stream first makes the returned text only this line's output.
        out.str("");
        // ExitEndsTheConsole shows that exit makes handle_line return false, so every line passed
        // here, error lines included, is expected to keep the console going.
        EXPECT_TRUE(repl.handle_line(text)) << text;
        return out.str();
    }
    std::vector<std::string> ids() {
        std::vector<std::string> result;
        // Iterates under the router's read guard. Ids come back in the router's order, which the
        // tests expect to be sorted, with "" before "default".
        auto router = endpoint->router().read();
        for (const auto& [id, game] : router->game_servers()) result.emplace_back(id.view());
        return result;
    }
    std::string path_of(std::string_view id) {
        auto router = endpoint->router().read();
        auto* game = router->find(id);
        // "(none)" marks an id that the router does not hold.
        return game ? game->path().str() : "(none)";
    }
    bool notified() {
        // Compares the current ticket with the one from the previous call, then stores it. Each
        // call therefore reports only changes since the last call, and tests call it once
        // beforehand to reset it.
        const bool changed = endpoint->notify->ticket() != seen_;
        seen_ = endpoint->notify->ticket();
        return changed;
    }

private:
    skarvelons::net::runtime::notify::Notify::Ticket seen_ = 0;
};

TEST_F(Console, ParseAndArgumentErrors) {
    // A 65-character id, which add and rename both reject as too long.
    const std::string l65(65, 'x');
    struct Case {
        std::string line, output;
    };
    // Each case is one input line with its whole output. Blank lines print nothing, command names
    // are case-sensitive, and argument errors name their command.
    const Case cases[] = {
        {"", ""},
        {"   \t ", ""},
        {"HELP", "error: unknown command of \"HELP\", run `help` for more info\n"},
        {"Help", "error: unknown command of \"Help\", run `help` for more info\n"},
        {"bogus 1 2", "error: unknown command of \"bogus\", run `help` for more info\n"},
        {"say \"unterminated", "error: failed parsing line: missing closing quote\n"},
        {"help foo", "error: help: unknown command of \"foo\"\n"},
        {"help a b", "error: help: expected at most 1 argument(s), got 2\n"},
        {"exit now", "error: exit: expected no arguments\n"},
        {"clear x", "error: clear: expected no arguments\n"},
        {"info x y", "error: info: expected no arguments\n"},
        {"add", "error: add: expected at least 1 argument(s), got 0\n"},
        {"add a b c", "error: add: expected at most 2 argument(s), got 3\n"},
        {"add " + l65 + ":p", "error: add: invalid game id: string too long\n"},
        // The privacy is checked first.
        {"add " + l65 + ":p secret",
         "error: add: invalid privacy config: expected \"none\", \"loopback\", \"local\" or \"global\", got "
         "\"secret\"\n"},
        {"add a:p global/local",
         "error: add: invalid privacy config: discoverability (global) cannot be above joinability (local)\n"},
        {"remove", "error: remove: expected 1 argument(s), got 0\n"},
        {"remove a b", "error: remove: expected 1 argument(s), got 2\n"},
        {"reload", "error: reload: expected 1 argument(s), got 0\n"},
        {"rename a", "error: rename: expected 2 argument(s), got 1\n"},
        {"rename a b c", "error: rename: expected 2 argument(s), got 3\n"},
        {"rename " + l65 + " b", "error: rename: string too long\n"},
        {"rename a " + l65, "error: rename: string too long\n"},
        {"privacy a b c", "error: privacy: expected at most 2 argument(s), got 3\n"},
        // One argument is always a privacy, never a game id.
        {"privacy x",
         "error: privacy: invalid privacy config: expected \"none\", \"loopback\", \"local\" or \"global\", got "
         "\"x\"\n"},
        {"privacy x local/bogus",
         "error: privacy: invalid privacy config: joinability: expected \"none\", \"loopback\", \"local\" or "
         "\"global\", got \"bogus\"\n"},
        {"status a b", "error: status: expected at most 1 argument(s), got 2\n"},
        {"cert a", "error: cert: expected 2 argument(s), got 1\n"},
        {"cert", "error: cert: expected 2 argument(s), got 0\n"},
        {"message", "error: message: expected at least one argument, got none\n"},
    };
    // None of these lines may start a game or close the endpoint.
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.output) << c.line;
    EXPECT_TRUE(games.started.empty());
    EXPECT_EQ(endpoint->closes, 0);
}

TEST_F(Console, HelpTexts) {
    EXPECT_EQ(line("help"), ALL_HELP);
    EXPECT_EQ(line("help help"), HELP_OF_HELP);
    EXPECT_EQ(line("help exit"), "exit - exits the server\n");
    // Quotes and extra spaces around the command are accepted. This is the same quote-aware
    // parsing that rejects an unterminated quote in ParseAndArgumentErrors.
    EXPECT_EQ(line("  help   'message' "),
              "message - sends a message to users in the game\n"
              "   message <MESSAGE>: Sends a message to all game servers.\n"
              "   message <IDS> <MESSAGE>: Sends a message to the servers with game ids as provided in the previous "
              "arguments.\n");
}

TEST_F(Console, ClearWritesItsElevenBytes) {
    // The screen-clearing sequence is compared as raw bytes, and its length is pinned at eleven.
    EXPECT_EQ(line("clear"), "\x1b[H\x1b[2J\x1b[3J");
    EXPECT_EQ(CLEAR_SCREEN.size(), 11u);
}

TEST_F(Console, InfoPrintsTheBuildInformation) {
    EXPECT_EQ(line("info"),
              "Name: Skarvelons\nDescription: A game.\nVersion: v1.2.3\nAuthors: Someone\n"
              "Source URL: https://example.org/src\nBuild Notes: Notes\n");
}

TEST_F(Console, ExitEndsTheConsole) {
    // Exit returns false even with spaces around it, and it prints nothing.
    EXPECT_FALSE(repl.handle_line("exit"));
    EXPECT_FALSE(repl.handle_line("  exit  "));
    EXPECT_EQ(out.str(), "");
}

TEST_F(Console, AddSplitsTheEntryAndUsesTheDefaultPrivacy) {
    // An entry splits at its colon into id and path. ":maps/a" gives the empty id, "maps/a:b"
    // gives id maps/a with path b, and "maps/a" without a colon goes to id "default".
    EXPECT_EQ(line("add :maps/a"), "");
    EXPECT_EQ(line("add maps/a:b"), "");
    EXPECT_EQ(line("add maps/a"), "");
    EXPECT_EQ(line("add x:maps/x loopback/global"), "");
    EXPECT_EQ(ids(), (std::vector<std::string>{"", "default", "maps/a", "x"}));
    EXPECT_EQ(path_of(""), "maps/a");
    EXPECT_EQ(path_of("maps/a"), "b");
    EXPECT_EQ(path_of("default"), "maps/a");
    ASSERT_EQ(games.started.size(), 4u);
    // Entries without a privacy take the Repl's default of local/local, while an explicit privacy
    // is kept as given.
    EXPECT_EQ(games.started[0]->privacy, both(PrivacyLevel::Local));
    EXPECT_EQ(games.started[3]->privacy, (PrivacyConfig{PrivacyLevel::Loopback, PrivacyLevel::Global}));
    EXPECT_TRUE(notified());
}

TEST_F(Console, AddReportsTheFileBeforeATakenId) {
    ASSERT_EQ(line("add maps/a"), "");
    games.unreadable.insert("maps/missing");
    // The missing file is reported even though id "default" is already taken, and no game record
    // is made for it.
    EXPECT_EQ(line("add maps/missing"),
              "error: add: failed loading config: cannot read file \"maps/missing\": No such file or directory (os "
              "error 2)\n");
    EXPECT_EQ(games.started.size(), 1u);

    // A readable configuration starts a game that is dropped at once.
    notified();
    // A readable path starts its game before the id clash is found. The rejected game is then
    // dropped, so its channel closes, while the running default game and the Notify ticket stay
    // untouched.
    EXPECT_EQ(line("add maps/b"), "error: add: failed adding game server: game server with id \"default\" already exists\n");
    ASSERT_EQ(games.started.size(), 2u);
    EXPECT_TRUE(games.started[1]->ended());
    EXPECT_FALSE(games.started[0]->ended());
    EXPECT_EQ(path_of("default"), "maps/a");
    EXPECT_FALSE(notified());
}

TEST_F(Console, RemoveDropsTheGame) {
    line("add maps/a");
    line("add b:maps/b");
    // Removing an unknown id is an error and leaves both games in place.
    EXPECT_EQ(line("remove x"), "error: remove: cannot remove game server: game server with id \"x\" not found\n");
    notified();
    EXPECT_EQ(line("remove default"), "");
    EXPECT_TRUE(notified());
    // Removing a game drops its handle, so its admin channel closes.
    EXPECT_TRUE(games.started[0]->ended());
    EXPECT_EQ(ids(), std::vector<std::string>{"b"});
}

TEST_F(Console, ReloadReplacesTheGameKeepingItsOwnPrivacy) {
    line("add a:maps/a global");
    // Game a starts with global, then the default becomes none. A reload that took the default
    // would therefore show none instead of global.
    line("privacy none");  // the reload must not take the default
    EXPECT_EQ(line("reload x"), "error: reload: game id \"x\" does not exist\n");
    notified();
    // Reload starts a second game from the stored path and drops the first. started[1] is the
    // replacement, and it carries the old game's privacy, not the new default.
    EXPECT_EQ(line("reload a"), "");
    EXPECT_TRUE(notified());
    ASSERT_EQ(games.started.size(), 2u);
    EXPECT_TRUE(games.started[0]->ended());
    EXPECT_FALSE(games.started[1]->ended());
    EXPECT_EQ(games.started[1]->path, "maps/a");
    EXPECT_EQ(games.started[1]->privacy, both(PrivacyLevel::Global));

    // A configuration that became unreadable keeps the running game.
    games.unreadable.insert("maps/a");
    // When loading fails, the running game stays at its id and no notification is sent.
    EXPECT_EQ(line("reload a"),
              "error: reload: failed loading config: cannot read file \"maps/a\": No such file or directory (os error "
              "2)\n");
    EXPECT_FALSE(games.started[1]->ended());
    EXPECT_EQ(path_of("a"), "maps/a");
    EXPECT_FALSE(notified());
}

TEST_F(Console, RenameMovesTheGameToAFreeId) {
    // Equal ids are rejected before any existence check, since x exists neither here nor at the
    // second check.
    EXPECT_EQ(line("rename x x"), "error: rename: equal game ids given\n");
    line("add a:maps/a");
    line("add b:maps/b");
    EXPECT_EQ(line("rename a a"), "error: rename: equal game ids given\n");
    EXPECT_EQ(line("rename x y"), "error: rename: game id \"x\" does not exist\n");
    notified();
    // Renaming onto a taken id changes nothing: both paths and the ticket stay as they were.
    EXPECT_EQ(line("rename a b"), "error: rename: new game id \"b\" already exists\n");
    EXPECT_EQ(path_of("a"), "maps/a");
    EXPECT_EQ(path_of("b"), "maps/b");
    EXPECT_FALSE(notified());
    // Rename keeps the same running game under the new id. started[0] is not ended, and the ids
    // stay in sorted order.
    EXPECT_EQ(line("rename a c"), "");
    EXPECT_TRUE(notified());
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(path_of("c"), "maps/a");
    EXPECT_FALSE(games.started[0]->ended());
}

TEST_F(Console, PrivacyOfTheDefaultAndOfOneGame) {
    line("add a:maps/a");
    EXPECT_EQ(line("privacy"), "Default privacy = local\n");
    EXPECT_EQ(line("privacy loopback/global"), "Updated default privacy config\n");
    EXPECT_EQ(line("privacy"), "Default privacy = loopback/global\n");
    EXPECT_EQ(repl.default_privacy(), (PrivacyConfig{PrivacyLevel::Loopback, PrivacyLevel::Global}));
    // Changing the default affects only games added later.
    EXPECT_EQ(endpoint->router().read()->find("a")->privacy(), both(PrivacyLevel::Local));  // running games keep theirs

    EXPECT_EQ(line("privacy x global"), "error: privacy: game id \"x\" does not exist\n");
    notified();
    // Changing one game's privacy updates the router and moves the ticket, but the default stays
    // as it was.
    EXPECT_EQ(line("privacy a none/loopback"), "Updated privacy config\n");
    EXPECT_TRUE(notified());
    EXPECT_EQ(endpoint->router().read()->find("a")->privacy(),
              (PrivacyConfig{PrivacyLevel::None, PrivacyLevel::Loopback}));
    EXPECT_EQ(line("privacy"), "Default privacy = loopback/global\n");
}

TEST_F(Console, StatusOfOneGame) {
    line("add a:maps/a.ron");
    // The counts are shared with the router's GameServer, so 3 players plus 1 spectator print as 4
    // out of the fixed limit of 8.
    games.started[0]->counts->players = 3;
    games.started[0]->counts->spectators = 1;
    EXPECT_EQ(line("status a"),
              "Showing status of game server \"a\":\n"
              "   path = maps/a.ron\n"
              "   4/8 players (3 playing, 1 spectating)\n"
              "   privacy = local\n");
    // An unknown id here is plain output, without the "error:" prefix.
    EXPECT_EQ(line("status zz"), "No game server with id \"zz\" exists\n");
}

TEST_F(Console, StatusOfEverything) {
    // With no publishing, no publications and an empty router, the status is three lines, with a
    // blank line before the game section.
    EXPECT_EQ(line("status"), "Publishing disabled\nNot accepting publications\n\nNo game servers are running\n");

    line("add maps/default.ron");
    EXPECT_EQ(line("status"),
              "Publishing disabled\n"
              "Not accepting publications\n"
              "\n"
              "Showing status of all game servers:\n"
              "\"default\":\n"
              "   path = maps/default.ron\n"
              "   0/8 players\n"
              "   privacy = local\n");

    line("add b:maps/b.ron global");
    // A false last field prints "(connecting)". A present hostname adds "with hostname of".
    endpoint->publishing = PublishingStatus{"example.org:4080", "my.host", false};
    // An empty vector means publications are accepted from no servers, while nullopt prints "Not
    // accepting publications".
    endpoint->publications = std::vector<PublishingServerStatus>{};
    EXPECT_EQ(line("status"),
              "Publishing to example.org:4080 (connecting) with hostname of my.host\n"
              "Accepting publications from no servers\n"
              "\n"
              "Showing status of all game servers:\n"
              "\"b\":\n"
              "   path = maps/b.ron\n"
              "   0/8 players\n"
              "   privacy = global\n"
              "\n"
              "\"default\":\n"
              "   path = maps/default.ron\n"
              "   0/8 players\n"
              "   privacy = local\n");

    // A true flag drops "(connecting)", and a nullopt hostname drops the hostname clause.
    endpoint->publishing = PublishingStatus{"192.0.2.7:4080", std::nullopt, true};
    endpoint->publications = std::vector<PublishingServerStatus>{
        {asio::ip::make_address("192.0.2.1"), "a.example", 1},
        {asio::ip::make_address("2001:db8::1"), std::nullopt, 3},
    };
    line("remove b");
    line("remove default");
    // Singular and plural follow the count: "1 game server", "3 game servers", "2 servers". A
    // missing name drops the parentheses.
    EXPECT_EQ(line("status"),
              "Publishing to 192.0.2.7:4080\n"
              "Accepting publications from 2 servers:\n"
              "   192.0.2.1 (a.example): 1 game server\n"
              "   2001:db8::1: 3 game servers\n"
              "\n"
              "No game servers are running\n");

    // Keeps one publication and sets its count to 0, which takes the plural "game servers".
    endpoint->publications->resize(1);
    endpoint->publications->front().game_servers = 0;
    EXPECT_EQ(line("status"),
              "Publishing to 192.0.2.7:4080\n"
              "Accepting publications from 1 server:\n"
              "   192.0.2.1 (a.example): 0 game servers\n"
              "\n"
              "No game servers are running\n");
}

TEST_F(Console, CertLoadsAndInstallsACertificate) {
    endpoint->cert_to_load = std::unexpected(std::string("no private key found"));
    // A load failure gets the "failed loading certificate info" prefix, yet the load attempt is
    // still recorded.
    EXPECT_EQ(line("cert c.pem k.pem"), "error: cert: failed loading certificate info: no private key found\n");
    EXPECT_EQ(endpoint->cert_loads, (std::vector<std::pair<std::string, std::string>>{{"c.pem", "k.pem"}}));

    endpoint->cert_to_load = skarvelons::net::quic::CertifiedKey{};
    endpoint->cert_result = std::unexpected(std::string("cannot create server config: no certificate"));
    // A set_certificate failure is printed after the command prefix alone, and nothing is counted
    // as installed.
    EXPECT_EQ(line("cert c.pem k.pem"), "error: cert: cannot create server config: no certificate\n");
    EXPECT_EQ(endpoint->certs_set, 0);

    endpoint->cert_result = {};
    // The quoted path stays one argument, space included.
    EXPECT_EQ(line("cert 'my cert.pem' k.pem"), "Successfully updated certificate information!\n");
    EXPECT_EQ(endpoint->certs_set, 1);
    EXPECT_EQ(endpoint->cert_loads.back().first, "my cert.pem");
}

TEST_F(Console, MessageTargetsAndLimits) {
    // With no games, a broadcast has no targets and prints nothing.
    EXPECT_EQ(line("message hi"), "");  // no game servers: nothing to do

    line("add a:maps/a");
    line("add b:maps/b");
    // These references stay valid because started holds shared pointers to the records.
    auto& a = *games.started[0];
    auto& b = *games.started[1];

    // A single argument is the message, and it goes to every game.
    EXPECT_EQ(line("message 'hello all'"), "");
    EXPECT_EQ(a.texts(), std::vector<std::string>{"hello all"});
    EXPECT_EQ(b.texts(), std::vector<std::string>{"hello all"});

    // All arguments but the last are game ids, and the order they are listed in doesn't matter.
    EXPECT_EQ(line("message b a 'to both'"), "");
    EXPECT_EQ(a.texts(), std::vector<std::string>{"to both"});
    EXPECT_EQ(b.texts(), std::vector<std::string>{"to both"});

    // Every id is checked before anything is sent, so a bad list sends nothing, even to a valid a
    // listed first.
    EXPECT_EQ(line("message a a hi"), "error: message: duplicate game id \"a\"\n");
    EXPECT_EQ(line("message c c hi"), "error: message: game id \"c\" does not exist\n");
    EXPECT_EQ(line("message a c hi"), "error: message: game id \"c\" does not exist\n");
    EXPECT_TRUE(a.texts().empty());  // a refused target sends nothing at all

    const std::string max(4096, 'm');
    // 4096 bytes is accepted. One more byte is rejected before any game receives the text.
    EXPECT_EQ(line("message a " + max), "");
    EXPECT_EQ(a.texts(), std::vector<std::string>{max});
    EXPECT_EQ(line("message " + max + "m"),
              "error: message: admin message too long, expected at most 4096 bytes, got 4097\n");
    EXPECT_TRUE(a.texts().empty());
    EXPECT_TRUE(b.texts().empty());

    // A full channel fails; the others still get the text.
    for (std::size_t i = 0; i < skarvelons::net::server::ADMIN_CHANNEL_CAPACITY; ++i) line("message a x");
    b.texts();
    // The full channel at a is reported, yet b still receives the text.
    EXPECT_EQ(line("message last"),
              "error: message: failed sending admin message to at least one server: sender is full\n");
    EXPECT_EQ(b.texts(), std::vector<std::string>{"last"});

    // A game whose task has ended takes the text silently.
    b.admin = skarvelons::net::server::AdminReceiver();
    EXPECT_EQ(line("message b gone"), "");
}

// A line source with scripted results that records the history.
class ScriptedReader final : public LineReader {
public:
    explicit ScriptedReader(std::deque<ReadResult> script) : script_(std::move(script)) {}
    // Counts every call. Once the script is used up it keeps answering EndOfInput.
    ReadResult read_line() override {
        ++reads;
        if (script_.empty()) return EndOfInput{};
        ReadResult next = std::move(script_.front());
        script_.pop_front();
        return next;
    }
    void add_history(const std::string& line) override { history.push_back(line); }

    std::vector<std::string> history;
    int reads = 0;

private:
    std::deque<ReadResult> script_;
};

TEST_F(Console, RunKeepsHistoryAndClosesTheEndpointOnExit) {
    line("add maps/a");
    // Reads are: two lines, an interruption, an unknown command, then exit. The trailing info line
    // must never be reached.
    ScriptedReader reader({Line{"help exit"}, Line{""}, Interrupted{}, Line{"bogus"}, Line{"exit"}, Line{"info"}});
    out.str("");
    repl.run(reader);
    EXPECT_EQ(out.str(), "exit - exits the server\nerror: unknown command of \"bogus\", run `help` for more info\n");
    // Every Line read goes into history, including the empty one and the unknown command. The
    // interruption and exit are left out.
    EXPECT_EQ(reader.history, (std::vector<std::string>{"help exit", "", "bogus"}));
    EXPECT_EQ(reader.reads, 5);  // nothing after exit is read
    // Ending the run closes the endpoint once, and that empties the router, so the added game's
    // channel closes.
    EXPECT_EQ(endpoint->closes, 1);
    EXPECT_TRUE(games.started[0]->ended());
}

TEST_F(Console, EndOfInputEndsLikeExit) {
    ScriptedReader reader({Line{"privacy"}});
    // After privacy the script is empty, so the reader returns EndOfInput, which ends run the way
    // exit does and closes the endpoint.
    repl.run(reader);
    EXPECT_EQ(out.str(), "Default privacy = local\n");
    EXPECT_EQ(endpoint->closes, 1);
}

TEST_F(Console, AReadErrorEndsTheConsole) {
    ScriptedReader reader({ReadError{"Input/output error"}, Line{"help"}});
    // A read error prints its message and stops at once. The help line after it is never read, yet
    // the endpoint is still closed.
    repl.run(reader);
    EXPECT_EQ(out.str(), "error reading line, exiting early: Input/output error\n");
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(endpoint->closes, 1);
}

}  // namespace
