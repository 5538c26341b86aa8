/*
 * Streams to a subscriber the games this server publishes. One coroutine, run on the connection's
 * executor, snapshots the router's listed games and sends them as initial batches. On each router
 * change it diffs the new snapshot against the last one sent and sends only the changes. The
 * router's read lock is held just long enough to copy the games and the port; filtering and
 * encoding happen outside it.
 */
#include "net/server/endpoint/publish/stream.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <variant>

#include "wire/privacy/privacy.hpp"

namespace skarvelons::net::server::endpoint::publish {

namespace {

using skarvelons::net::runtime::notify::Notify;

std::vector<DiscoveryServer> collect(SharedRouter& router, net::address::AddressClass subscriber) {
    std::vector<discovery::ListedGame> games;
    std::uint16_t port = 0;
    {
        // The read guard lives only inside this block, so filtering runs without the lock.
        auto r = router.read();
        games = r->listed_games();
        port = r->port();
    }
    return published_servers(games, subscriber, port);
}

// Sends the batches in order and stops at the first failure, leaving the later batches unsent.
asio::awaitable<std::expected<void, std::string>> send_all(klev::conn::Sender& sender, std::vector<Batch> batches) {
    for (const Batch& batch : batches) {
        auto sent = co_await sender.send(batch);
        if (!sent) co_return std::unexpected(sent.error().to_string());
    }
    co_return std::expected<void, std::string>{};
}

// Runs on the connection's strand, where the stream's closed signal may be
// cancelled safely.
asio::awaitable<std::expected<void, std::string>> stream_loop(klev::conn::Sender sender,
                                                              net::address::AddressClass subscriber,
                                                              SharedRouter& router) {
    using namespace asio::experimental::awaitable_operators;
    std::shared_ptr<Notify> changed = router.read()->changed();
    // Taken before collecting: whatever changes from here on wakes the loop.
    Notify::Ticket ticket = changed->ticket();
    auto listed = collect(router, subscriber);
    PublishedState published = to_state(listed);
    if (auto sent = co_await send_all(sender, initial_batches(std::move(listed))); !sent) co_return sent;

    for (;;) {
        auto woken = co_await (sender.closed() || changed->wait(ticket));
        // Index 0 is the closed branch: the subscriber or the connection ended, which counts as
        // success.
        if (woken.index() == 0) co_return std::expected<void, std::string>{};
        // Renewed before collecting, so a change during this round wakes the next one.
        ticket = changed->ticket();
        PublishedState now = to_state(collect(router, subscriber));
        // An empty diff gives no batches from split_batch, so nothing is sent.
        Batch batch = changes(published, now);
        published = std::move(now);
        if (auto sent = co_await send_all(sender, split_batch(std::move(batch))); !sent) co_return sent;
    }
}

}  // namespace

std::vector<DiscoveryServer> published_servers(std::span<const discovery::ListedGame> games,
                                               net::address::AddressClass subscriber, std::uint16_t port) {
    std::vector<discovery::ListedGame> joinable;
    for (const auto& g : games) {
        // Only Global joinability survives; discoverable_servers then filters by the subscriber's
        // address class.
        if (g.joinability == wire::privacy::PrivacyLevel::Global) joinable.push_back(g);
    }
    return discovery::discoverable_servers(joinable, subscriber, port);
}

asio::awaitable<std::expected<void, std::string>> run_stream(klev::conn::Sender sender,
                                                             net::address::AddressClass subscriber,
                                                             SharedRouter& router) {
    // The loop is spawned there and awaited, so the caller gets its result. The router is held by
    // reference and must outlive the stream.
    auto strand = sender.connection().executor();
    co_return co_await asio::co_spawn(strand, stream_loop(std::move(sender), subscriber, router),
                                      asio::use_awaitable);
}

}  // namespace skarvelons::net::server::endpoint::publish
