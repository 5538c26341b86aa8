#pragma once
// Taking publications: other servers publish their games here, and this
// server lists them in its Discover answers beside its own.
//
// A Publish Init reserves the publisher's connect-back address (at most 2 per
// address block), connects back and subscribes with the Init's key; a reader
// task per subscription then forwards the streamed batches to one main task,
// which alone changes the map of publishers.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/discovery/discovery.hpp"
#include "net/klev/conn/conn.hpp"
#include "net/quic/endpoint.hpp"
#include "net/runtime/channel.hpp"
#include "net/server/endpoint/ip_block.hpp"
#include "net/server/endpoint/publish/subscribe_message.hpp"
#include "wire/hostname/hostname.hpp"
#include "wire/klev/init/request.hpp"

namespace skarvelons::net::server::endpoint::publish::publication {

inline constexpr std::size_t MAX_PUBLISHERS_PER_BLOCK = 2;
inline constexpr std::size_t MAX_GAME_SERVERS = 16;
// For the connection back and its Subscribe together.
inline constexpr std::chrono::milliseconds CONNECT_BACK_LIMIT{30000};
inline constexpr std::size_t CHANNEL_CAPACITY = 64;

struct InitError {
    enum class Kind : std::uint8_t { CannotConnectBack, TooManyConnections, ConnectionExists };
    Kind kind = Kind::CannotConnectBack;
    std::string detail;  // for this server's log only

    // What the publisher is told: "cannot connect back (perhaps you're
    // behind a NAT)", "too many connections", "connection already exists".
    std::string_view text() const;
};

// One publishing server.
struct Server {
    std::optional<wire::hostname::Hostname> hostname;
    std::map<GameId, DiscoveryServer, IdLess> game_servers;

    // Replaces the entry of its game id; a new id only while fewer than 16
    // are kept (later ones are dropped silently).
    void add(DiscoveryServer server);
    void apply(const SubscribeMessage& message);
};

namespace message {
struct Connected {
    std::optional<wire::hostname::Hostname> hostname;
};
struct BatchArrived {
    Batch batch;
};
struct Closed {};
}  // namespace message
using Message = std::variant<message::Connected, net::server::endpoint::publish::publication::message::BatchArrived, message::Closed>;
using Addressed = std::pair<asio::ip::udp::endpoint, Message>;

// Publishers by connect-back address, and the addresses reserved or in use
// by address block. Addresses are kept canonical: a publisher that reaches
// a dual-stack socket over IPv4 counts in the block of its IPv4 address.
struct ServerMap {
    std::map<asio::ip::udp::endpoint, Server> servers;
    std::map<ip_block::IpBlock, std::set<asio::ip::udp::endpoint>> blocks;

    // Reserves an address: TooManyConnections when its block holds 2,
    // ConnectionExists when it is there already.
    std::expected<void, InitError> reserve(const asio::ip::udp::endpoint& addr);
    // Drops an address from its block (and an emptied block); absent ones
    // change nothing.
    void remove_from_block(const asio::ip::udp::endpoint& addr);
    // What the main task does with one forwarded message.
    void apply(const asio::ip::udp::endpoint& addr, Message message);

    // Every publisher's records for a Discover answer: under its host name
    // when it gave one, else its IP address; lists of one source joined in
    // address order; a publisher without records still adds its source.
    std::map<discovery::UnofficialSource, std::vector<DiscoveryServer>> published_lists() const;
};

// The map behind its mutex, shared by the main task, the Init answers, the
// Discover answers and the console. Never held across a wait.
struct SharedMap {
    std::mutex mutex;
    ServerMap map;
};

class PublicationServer {
public:
    // Spawns the main task; it ends once this object and every reader are gone.
    static std::unique_ptr<PublicationServer> start(const asio::any_io_executor& executor,
                                                    std::chrono::milliseconds connect_back_limit = CONNECT_BACK_LIMIT);

    // The connect-back address must already be canonical. Reserves it,
    // connects back through `endpoint` and subscribes with the key (within
    // the connect-back limit in all, which also bounds the handshake), then
    // starts the reader of the subscription. On failure the reservation is
    // released.
    asio::awaitable<std::expected<void, InitError>> respond_publish_init(asio::ip::udp::endpoint addr,
                                                                         std::optional<wire::hostname::Hostname> host,
                                                                         wire::klev::init::Key key,
                                                                         skarvelons::net::quic::Endpoint endpoint);

    const std::shared_ptr<SharedMap>& map() const { return map_; }
    std::chrono::milliseconds connect_back_limit() const { return connect_back_limit_; }

private:
    PublicationServer(std::shared_ptr<SharedMap> map, skarvelons::net::runtime::channel::Sender<Addressed> tx,
                      std::chrono::milliseconds connect_back_limit)
        : map_(std::move(map)), tx_(std::move(tx)), connect_back_limit_(connect_back_limit) {}
    std::shared_ptr<SharedMap> map_;
    skarvelons::net::runtime::channel::Sender<Addressed> tx_;
    std::chrono::milliseconds connect_back_limit_;
};

// Connects back (verifying the certificate against the host name when one
// was given), giving up a handshake without answer after `handshake_timeout`,
// and sends Publish Subscribe; the receiving half of its stream.
asio::awaitable<std::expected<klev::conn::Receiver, InitError>> request_publish_subscribe(
    const skarvelons::net::quic::Endpoint& endpoint, asio::ip::udp::endpoint addr, std::optional<wire::hostname::Hostname> host,
    wire::klev::init::Key key, std::chrono::milliseconds handshake_timeout);

// Reads one subscription until it fails, forwarding each batch.
asio::awaitable<void> read_subscription(klev::conn::Receiver receiver, asio::ip::udp::endpoint addr,
                                        std::optional<wire::hostname::Hostname> host,
                                        skarvelons::net::runtime::channel::Sender<Addressed> tx);

}  // namespace skarvelons::net::server::endpoint::publish::publication
