/*
 * Takes in the games that other servers publish and keeps them for Discover answers. A Publish
 * Init reserves the canonical connect-back address in its block under the shared mutex, then
 * connects back and subscribes on the QUIC endpoint's strand within a time limit, releasing the
 * reservation if that fails. Each subscription gets a detached reader that turns its stream into
 * Connected, BatchArrived and Closed messages on a bounded channel. One main task drains the
 * channel and applies each message to ServerMap under the mutex, and published_lists reads the
 * same map.
 */
#include "net/server/endpoint/publish/publication.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include "log/log.hpp"
#include "net/quic/connect.hpp"
#include "utils/debug/debug.hpp"
#include "utils/encoding/encoding.hpp"

namespace skarvelons::net::server::endpoint::publish::publication {

namespace {

constexpr std::string_view log_target = "skarvelons::net::server::endpoint::publish::publication";
namespace quic = skarvelons::net::quic;
using skarvelons::net::runtime::channel::Receiver;
using skarvelons::net::runtime::channel::Sender;

// "192.0.2.7:5000", "[2001:db8::1]:4080"
std::string text(const asio::ip::udp::endpoint& addr) {
    // IPv6 addresses go in brackets so that the port's colon is not read as part of the address.
    if (addr.address().is_v6()) return fmt::format("[{}]:{}", addr.address().to_string(), addr.port());
    return fmt::format("{}:{}", addr.address().to_string(), addr.port());
}

asio::awaitable<void> main_task(Receiver<Addressed> rx, std::shared_ptr<SharedMap> shared) {
    // The loop ends when receive yields nothing. Each message holds the mutex only for its own
    // apply, never across the receive.
    for (;;) {
        std::optional<Addressed> next = co_await rx.receive();
        if (!next) break;
        std::lock_guard lock(shared->mutex);
        shared->map.apply(next->first, std::move(next->second));
    }
}

// Connect-back and subscribe, racing the time limit; runs on the QUIC
// endpoint's strand so that the loser is cancelled where it runs. The
// handshake gets the same limit: the transport's own default is shorter.
// Its deadline falls after the timer's, so a silent publisher is reported
// as timed out by the timer.
asio::awaitable<std::expected<klev::conn::Receiver, InitError>> subscribe_within_limit(
    quic::Endpoint endpoint, asio::ip::udp::endpoint addr, std::optional<wire::hostname::Hostname> host,
    wire::klev::init::Key key, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // The || operator runs both operations and cancels whichever is still pending once the other
    // finishes; the variant's index tells which one finished first.
    auto raced = co_await (request_publish_subscribe(endpoint, addr, std::move(host), key, limit) ||
                           timer.async_wait(asio::use_awaitable));
    // Index 1 is the timer: the limit passed before the connect-back and subscribe finished.
    if (raced.index() == 1) {
        co_return std::unexpected(
            InitError{InitError::Kind::CannotConnectBack, "publish-subscribe connection timed out"});
    }
    // Index 0 holds the subscribe result, either a Receiver or that call's own InitError.
    co_return std::move(std::get<0>(raced));
}

}  // namespace

std::string_view InitError::text() const {
    switch (kind) {
        case Kind::TooManyConnections: return "too many connections";
        case Kind::ConnectionExists: return "connection already exists";
        // CannotConnectBack, and any value outside the enum, fall through to the NAT hint below.
        case Kind::CannotConnectBack: break;
    }
    return "cannot connect back (perhaps you're behind a NAT)";
}

void Server::add(DiscoveryServer server) {
    auto found = game_servers.find(server.game_id.view());
    // An id already kept is replaced even at the cap, so updates to known games always apply; with
    // 16 kept, a 17th new id is dropped.
    if (found != game_servers.end()) {
        found->second = std::move(server);
    } else if (game_servers.size() < MAX_GAME_SERVERS) {
        // The id is copied out first because server itself is moved into the map in the same
        // emplace call.
        GameId id = server.game_id;
        game_servers.emplace(std::move(id), std::move(server));
    }
}

void Server::apply(const SubscribeMessage& message) {
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, subscribe_message::Init>) {
                // Init entries go through add one at a time, so they merge with the games already
                // kept and meet the same cap.
                for (const auto& s : m.servers) add(s);
            } else if constexpr (std::is_same_v<M, subscribe_message::Add>) {
                add(m.server);
            } else if constexpr (std::is_same_v<M, subscribe_message::Remove>) {
                // Removing an id that is not kept changes nothing.
                if (auto found = game_servers.find(m.game_id.view()); found != game_servers.end()) {
                    game_servers.erase(found);
                }
            } else {
                // The last alternative only updates the player and spectator counts of a game
                // already kept; counts for an unknown id are ignored.
                if (auto found = game_servers.find(m.game_id.view()); found != game_servers.end()) {
                    found->second.player_count = m.player_count;
                    found->second.spectator_count = m.spectator_count;
                }
            }
        },
        message);
}

std::expected<void, InitError> ServerMap::reserve(const asio::ip::udp::endpoint& addr) {
    const auto canonical = canonical_endpoint(addr);
    // operator[] creates an empty set the first time a block is seen.
    auto& set = blocks[ip_block::IpBlock::from(canonical)];
    // The cap is checked before the duplicate: with A and B in a block, reserving A again gives
    // TooManyConnections, not ConnectionExists.
    if (set.size() >= MAX_PUBLISHERS_PER_BLOCK) {
        return std::unexpected(InitError{InitError::Kind::TooManyConnections, "too many connections"});
    }
    if (set.contains(canonical)) {
        return std::unexpected(InitError{InitError::Kind::ConnectionExists, "connection already exists"});
    }
    set.insert(canonical);
    return {};
}

void ServerMap::remove_from_block(const asio::ip::udp::endpoint& addr) {
    const auto canonical = canonical_endpoint(addr);
    auto block = blocks.find(ip_block::IpBlock::from(canonical));
    if (block == blocks.end()) return;
    block->second.erase(canonical);
    // Emptied blocks are erased, so blocks only lists blocks that still have a reserved or used
    // address.
    if (block->second.empty()) blocks.erase(block);
}

void ServerMap::apply(const asio::ip::udp::endpoint& addr, Message message) {
    if (auto* m = std::get_if<message::Connected>(&message)) {
        // A second Connected for an address already known keeps the first host name and its games.
        if (!servers.contains(addr)) servers.emplace(addr, Server{.hostname = std::move(m->hostname), .game_servers = {}});
    } else if (auto* m = std::get_if<message::BatchArrived>(&message)) {
        auto found = servers.find(addr);
        // Batches for an address with no Server entry are dropped.
        if (found == servers.end()) return;
        for (const SubscribeMessage& sm : m->batch) {
            log::info(log_target, "subscribe message from {}: {}", text(addr), debug_string(sm));
            found->second.apply(sm);
        }
    } else {
        // On Closed, the block slot is freed only when the address was a known publisher.
        if (servers.erase(addr) != 0) remove_from_block(addr);
    }
}

std::map<discovery::UnofficialSource, std::vector<DiscoveryServer>> ServerMap::published_lists() const {
    std::map<discovery::UnofficialSource, std::vector<DiscoveryServer>> out;
    for (const auto& [addr, server] : servers) {
        auto source = server.hostname ? discovery::UnofficialSource::host(*server.hostname)
                                      : discovery::UnofficialSource::address(addr.address());
        // operator[] creates the source's entry even when the publisher has no records, and
        // publishers sharing a host name fill one list.
        auto& list = out[source];
        for (const auto& [id, record] : server.game_servers) list.push_back(record);
    }
    return out;
}

std::unique_ptr<PublicationServer> PublicationServer::start(const asio::any_io_executor& executor,
                                                            std::chrono::milliseconds connect_back_limit) {
    auto shared = std::make_shared<SharedMap>();
    // The channel is bounded at CHANNEL_CAPACITY (64). Its receiving half goes to the main task,
    // and the sending half stays with this object and is copied into each reader.
    auto [tx, rx] = skarvelons::net::runtime::channel::bounded<Addressed>(CHANNEL_CAPACITY);
    // The main task holds its own shared_ptr to the map, so the map lives as long as the task
    // runs.
    asio::co_spawn(executor, main_task(std::move(rx), shared), asio::detached);
    return std::unique_ptr<PublicationServer>(
        new PublicationServer(std::move(shared), std::move(tx), connect_back_limit));
}

asio::awaitable<std::expected<void, InitError>> PublicationServer::respond_publish_init(
    asio::ip::udp::endpoint addr, std::optional<wire::hostname::Hostname> host, wire::klev::init::Key key,
    quic::Endpoint endpoint) {
    // The address is canonicalised once more, so the reservation, the connect-back and the reader
    // all use the same key.
    addr = canonical_endpoint(addr);
    {
        // The lock is scoped so that it is released before the connect-back is awaited.
        std::lock_guard lock(map_->mutex);
        if (auto reserved = map_->map.reserve(addr); !reserved) co_return std::unexpected(reserved.error());
    }
    auto strand = endpoint.executor();
    // The race runs on the endpoint's strand while this coroutine waits for its result.
    auto subscribed = co_await asio::co_spawn(
        strand, subscribe_within_limit(endpoint, addr, host, key, connect_back_limit_), asio::use_awaitable);
    if (!subscribed) {
        std::lock_guard lock(map_->mutex);
        // A failed connect-back frees the reservation at once; no reader exists yet, so nothing
        // for this address has reached the main task.
        map_->map.remove_from_block(addr);
        co_return std::unexpected(std::move(subscribed.error()));
    }
    auto reader_strand = subscribed->connection().executor();
    // The reader runs detached on the connection's executor. Success is returned before any batch
    // arrives, and the reservation stays until the main task applies a Closed for this address.
    asio::co_spawn(reader_strand, read_subscription(std::move(*subscribed), addr, std::move(host), tx_),
                   asio::detached);
    co_return std::expected<void, InitError>{};
}

asio::awaitable<std::expected<klev::conn::Receiver, InitError>> request_publish_subscribe(
    const quic::Endpoint& endpoint, asio::ip::udp::endpoint addr, std::optional<wire::hostname::Hostname> host,
    wire::klev::init::Key key, std::chrono::milliseconds handshake_timeout) {
    // The variable starts as an error only so it can be declared before the branch; both branches
    // assign it.
    std::expected<quic::Connection, std::string> connected = std::unexpected(std::string());
    if (host) {
        std::string server_name(host->view());
        connected = co_await quic::connect_to_addr_secure(endpoint, addr, std::move(server_name),
                                                          quic::TransportMode::LongIdle, handshake_timeout);
    } else {
        connected = co_await quic::connect_to_addr(endpoint, addr, quic::TransportMode::LongIdle, handshake_timeout);
    }
    // The transport's error text goes into detail; the kind stays CannotConnectBack.
    if (!connected) co_return std::unexpected(InitError{InitError::Kind::CannotConnectBack, connected.error()});
    klev::conn::ConnectionHandle handle(*connected);
    // The Subscribe carries the key from the publisher's Init.
    wire::klev::init::Request request = wire::klev::init::request::Publish{wire::klev::init::publish::Subscribe{.key = key}};
    auto stream = co_await klev::conn::client_send(handle, std::move(request));
    if (!stream) {
        co_return std::unexpected(InitError{InitError::Kind::CannotConnectBack,
                                            "failed sending publish-subscribe request: " + stream.error().to_string()});
    }
    // The send half goes here, which finishes it; the publisher only sends.
    co_return std::move(stream->receiver);
}

asio::awaitable<void> read_subscription(klev::conn::Receiver receiver, asio::ip::udp::endpoint addr,
                                        std::optional<wire::hostname::Hostname> host, Sender<Addressed> tx) {
    log::info(log_target, "new publish-subscribe connection, addr = {}, hostname = {}", text(addr),
              skarvelons::utils::debug::to_string(host));
    // (Values sent are built first: a temporary inside a co_await is not
    // safe with this compiler.)
    Addressed connected{addr, message::Connected{std::move(host)}};
    // A false from send ends the loop and also skips the Closed message at the end.
    bool open = co_await tx.send(std::move(connected));
    while (open) {
        // Each read is capped at MAX_BATCH_BYTES, and the bytes of one read are decoded as one
        // Batch.
        auto bytes = co_await receiver.read_bytes(static_cast<std::uint32_t>(MAX_BATCH_BYTES));
        if (!bytes) {
            log::info(log_target, "publish-subscribe connection failed: {}, addr = {}", bytes.error().to_string(), text(addr));
            break;
        }
        // A batch that does not decode ends the subscription, just as a failed read does.
        auto batch = skarvelons::utils::encoding::decode<Batch>(*bytes);
        if (!batch) {
            log::info(log_target, "publish-subscribe connection failed: {}, addr = {}",
                      wire::klev::Error::from_encoding(batch.error()).to_string(), text(addr));
            break;
        }
        Addressed arrived{addr, message::BatchArrived{std::move(*batch)}};
        open = co_await tx.send(std::move(arrived));
    }
    // Only a reader whose last send succeeded reports Closed, which lets the main task free the
    // address in its block.
    if (!open) co_return;
    Addressed closed{addr, message::Closed{}};
    (void)co_await tx.send(std::move(closed));
}

}  // namespace skarvelons::net::server::endpoint::publish::publication
