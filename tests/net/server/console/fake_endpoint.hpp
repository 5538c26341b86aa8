/*
 * Provides two in-memory doubles for the console tests. FakeEndpoint answers each endpoint call
 * from a public field that a test sets beforehand and reads afterwards. FakeGames supplies a
 * StartGame function that builds games with no running task, and keeps a shared Started record for
 * each one. Through that record a test can read the texts queued on the game's admin channel and
 * see whether the game's handle was dropped. The endpoint's router is a real SharedRouter built on
 * the endpoint's own Notify, so the tests can watch that Notify to see routing changes made
 * through the console.
 */
#pragma once
// A stand-in endpoint and game starter for driving the console in memory.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/server/console/endpoint.hpp"
#include "net/server/console/repl.hpp"

namespace skarvelons::test::console_fakes {

using namespace skarvelons::rules;
using namespace skarvelons::net::server;
using net::server::console::ConsoleEndpoint;
using net::server::console::SharedRouter;
using net::server::console::StartGame;
using net::server::console::PublishingServerStatus;
using net::server::console::PublishingStatus;

// Each override either returns a field or records its call in one, so a test scripts the endpoint
// by assigning fields and checks it by reading the counters.
class FakeEndpoint final : public ConsoleEndpoint {
public:
    std::shared_ptr<skarvelons::net::runtime::notify::Notify> notify = std::make_shared<skarvelons::net::runtime::notify::Notify>();
    // The router is built on the endpoint's Notify, and the console tests compare that Notify's
    // ticket to tell whether a command changed the routing.
    SharedRouter shared_router{notify, std::uint16_t{4080}};
    // Fixed build details that the info command test expects to be printed field by field.
    wire::info::Info build_info = [] {
        wire::info::Info info;
        info.name = "Skarvelons";
        info.description = "A game.";
        info.version = "v1.2.3";
        info.authors = "Someone";
        info.source_url = "https://example.org/src";
        info.build_notes = "Notes";
        return info;
    }();
    std::optional<PublishingStatus> publishing;
    std::optional<std::vector<PublishingServerStatus>> publications;
    // Defaults to a success, so the cert command goes on to set_certificate unless a test stores
    // an error here.
    std::expected<net::quic::CertifiedKey, std::string> cert_to_load = net::quic::CertifiedKey{};
    // A default-constructed expected<void> holds success, so set_certificate succeeds until a test
    // stores an error.
    std::expected<void, std::string> cert_result;
    std::vector<std::pair<std::string, std::string>> cert_loads;
    int certs_set = 0;
    int closes = 0;

    SharedRouter& router() override { return shared_router; }
    const wire::info::Info& info() const override { return build_info; }
    std::expected<net::quic::CertifiedKey, std::string> load_cert_info(const std::string& cert,
                                                                           const std::string& key) override {
        // The pair is recorded before returning, so calls that then fail are still listed.
        cert_loads.emplace_back(cert, key);
        return cert_to_load;
    }
    std::expected<void, std::string> set_certificate(const net::quic::CertifiedKey&) override {
        // Only successful installs are counted, so certs_set tells how many certificates took
        // effect.
        if (cert_result) ++certs_set;
        return cert_result;
    }
    std::optional<PublishingStatus> publishing_status() override { return publishing; }
    std::optional<std::vector<PublishingServerStatus>> publication_status() override { return publications; }
    void close() override {
        ++closes;
        // Emptying the router drops the games it holds, which is how the run tests see a game's
        // admin channel close after the console ends.
        shared_router.write()->clear();
    }
};

// Starts handle-only games: paths in `unreadable` fail as a missing file
// would; every start is recorded with the game's admin receiver.
struct FakeGames {
    // The GameServer handed to the router keeps the admin sender and shares counts with this
    // record. A test can therefore read the game's messages and set its player numbers from here.
    struct Started {
        std::string path;
        wire::privacy::PrivacyConfig privacy;
        net::server::AdminReceiver admin;
        std::shared_ptr<net::server::ClientCounts> counts;

        // True once the game's handle is gone (the game would end).
        bool ended() {
            // try_receive fails both on an empty channel and once every sender is gone. Only
            // Closed means the GameServer holding the sender was destroyed. A queued message makes
            // this return false and consumes that message.
            auto r = admin.try_receive();
            return !r && r.error() == net::runtime::channel::TryReceiveError::Closed;
        }
        // Every admin text queued so far.
        std::vector<std::string> texts() {
            std::vector<std::string> out;
            while (auto m = admin.try_receive()) out.emplace_back(m->as_str());
            return out;
        }
    };

    // Paths listed here fail with an error shaped like a missing-file message, and no Started
    // record is made for them.
    std::set<std::string> unreadable;
    std::vector<std::shared_ptr<Started>> started;

    StartGame starter() {
        // The lambda captures this, so the FakeGames must outlive every call of the returned
        // function.
        return [this](const skarvelons::utils::ArcStr& path, wire::privacy::PrivacyConfig privacy)
                   -> std::expected<net::server::endpoint::router::GameServer, std::string> {
            if (unreadable.contains(path.str())) {
                return std::unexpected("failed loading config: cannot read file \"" + path.str() +
                                       "\": No such file or directory (os error 2)");
            }
            // Using the real capacity lets the message test fill a channel with exactly
            // ADMIN_CHANNEL_CAPACITY texts.
            auto [tx, rx] = skarvelons::net::runtime::channel::bounded<ServerMessage>(ADMIN_CHANNEL_CAPACITY);
            auto record = std::make_shared<Started>(
                Started{path.str(), privacy, std::move(rx), std::make_shared<net::server::ClientCounts>()});
            started.push_back(record);
            net::server::endpoint::router::GameDetails details;
            details.path = path;
            // This fixed limit of 8 is the denominator that the status tests print, as in "0/8
            // players".
            details.max_clients = skarvelons::utils::NonZeroU64::must(8);
            details.privacy = privacy;
            return endpoint::router::GameServer(net::server::endpoint::router::ConnectionSender(), std::move(tx), record->counts,
                                                std::move(details));
        };
    }
};

}  // namespace skarvelons::test::console_fakes
