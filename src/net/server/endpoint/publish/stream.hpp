#pragma once
// The publishing side of a subscription: after the subscriber was accepted,
// its stream carries this server's listed games, then every change of them,
// until the subscriber stops reading or the connection ends.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "net/address/ip_classify.hpp"
#include "net/discovery/listing.hpp"
#include "net/klev/conn/conn.hpp"
#include "net/server/endpoint/publish/subscribe_message.hpp"
#include "net/server/endpoint/router.hpp"
#include "utils/rw_lock.hpp"

namespace skarvelons::net::server::endpoint::publish {

using SharedRouter = skarvelons::utils::RwLock<router::Router>;

// The records another server may list for the class of its address: the
// games whose discoverability admits that class. A game that only loopback
// or local clients may join is never published, since the receiver lists it
// to anybody.
std::vector<DiscoveryServer> published_servers(std::span<const discovery::ListedGame> games,
                                               net::address::AddressClass subscriber, std::uint16_t port);

// Sends the first batches (the success answer already written on `sender`
// leaves with them), then one batch per router change that changed what is
// listed. Changes made while a batch is collected or sent wake the next
// round. Ends without error when the subscriber stops the stream or the
// connection ends; with the protocol error's text when a send fails.
asio::awaitable<std::expected<void, std::string>> run_stream(klev::conn::Sender sender,
                                                             net::address::AddressClass subscriber,
                                                             SharedRouter& router);

}  // namespace skarvelons::net::server::endpoint::publish
