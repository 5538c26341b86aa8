// A server endpoint's admission of new connections: the limits on
// handshakes in progress and on connections (per address block and in
// total), Retry tokens for unproven peers, and stateless closes of refused
// Initials.
#include "net/quic/detail/endpoint_common.hpp"
#include "net/quic/detail/engine.hpp"

#include "log/log.hpp"
#include "net/address/block.hpp"
#include "net/address/sockaddr.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace skarvelons::net::quic::detail {

namespace {
// The address block of a peer, as the server's rate limits count them.
std::string block_key(const sockaddr_storage& a) {
    // Other address families get an empty key.
    if (a.ss_family != AF_INET && a.ss_family != AF_INET6) return {};
    return net::address::Block::of(net::address::ip_of(a)).key();
}
}  // namespace

// A second call for the same connection changes nothing, because the connection's `half_open` flag
// is cleared on the first.
void EndpointImpl::handshake_done(Conn& c) {
    if (!c.half_open) return;
    c.half_open = false;
    --half_open;
    half_open_count = half_open;
    if (c.block_counts && c.block_counts->half_open > 0) --c.block_counts->half_open;
}

// Outgoing connections never get a block, so for them only the handshake count is released. A
// block's `BlockCount`, which its connections point at, is erased only once its count of
// connections reaches zero.
void EndpointImpl::release_admission(Conn& c) {
    handshake_done(c);
    if (c.block.empty()) return;
    --accepted;
    if (auto it = blocks.find(c.block); it != blocks.end()) {
        BlockCount& counts = it->second;
        if (counts.connections > 0) --counts.connections;
        // `requestless` counts only Fresh connections, and `spare` counts those not yet TakenOn,
        // so each is undone only if it still applied.
        if (c.standing == Standing::Fresh && counts.requestless > 0) --counts.requestless;
        if (c.standing != Standing::TakenOn) drop_spare(counts);
        if (counts.connections == 0) blocks.erase(it);
    }
    c.block.clear();
    c.block_counts = nullptr;
}

// Standing only rises. Leaving Fresh ends a connection's share of `requestless`, and reaching
// TakenOn ends its share of `spare`.
void EndpointImpl::raise_standing(Conn& c, Standing to) {
    if (to <= c.standing) return;
    if (BlockCount* counts = c.block_counts) {
        if (c.standing == Standing::Fresh && counts->requestless > 0) --counts->requestless;
        if (to == Standing::TakenOn) drop_spare(*counts);
    }
    c.standing = to;
}

// `spare_blocks[n]` counts the blocks with exactly n spare connections, and `max_spare` is the
// highest n in use. Example: a block at 2 gaining one moves from bucket 2 to bucket 3, and
// `max_spare` becomes at least 3.
void EndpointImpl::add_spare(BlockCount& counts) {
    if (counts.spare > 0) --spare_blocks[counts.spare];
    ++counts.spare;
    if (spare_blocks.size() <= counts.spare) spare_blocks.resize(counts.spare + 1, 0);
    ++spare_blocks[counts.spare];
    max_spare = std::max(max_spare, counts.spare);
}

void EndpointImpl::drop_spare(BlockCount& counts) {
    if (counts.spare == 0) return;
    --spare_blocks[counts.spare];
    --counts.spare;
    // Lowers `max_spare` past empty buckets, so `replaceable` can reject a newcomer in constant
    // time. Example: the only block at 3 drops to 2, bucket 3 empties, and `max_spare` becomes 2.
    if (counts.spare > 0) ++spare_blocks[counts.spare];
    while (max_spare > 0 && spare_blocks[max_spare] == 0) --max_spare;
}

// `spare` is the newcomer's block's count. A victim's block must hold at least `spare + 2`; when
// the newcomer's block holds none, any block will do. Example: a newcomer's block at 3 needs
// `max_spare` of 5 or more, and a block at 4 is skipped.
std::shared_ptr<Conn> EndpointImpl::replaceable(std::size_t spare, std::uint64_t now) const {
    // No block holds enough to give way: a crowd whose blocks hold even
    // shares, each of its Initials refused, would otherwise cost a pass
    // over every connection apiece, and the strand's time with it.
    if (max_spare == 0 || (spare > 0 && max_spare < spare + 2)) return nullptr;
    // Converted to nanoseconds to compare with `admitted_at`, which comes from `now_ns`.
    const auto grace = static_cast<std::uint64_t>(std::chrono::nanoseconds(limits.fresh_grace).count());
    // Whether `a` makes room before `b`: of the block holding most, one
    // without a request, the oldest.
    auto before = [](const Conn& a, const Conn& b) {
        if (a.block_counts->spare != b.block_counts->spare) return a.block_counts->spare > b.block_counts->spare;
        const bool a_fresh = a.standing == Standing::Fresh;
        if (a_fresh != (b.standing == Standing::Fresh)) return a_fresh;
        return a.admitted_seq < b.admitted_seq;
    };
    std::shared_ptr<Conn> best;
    for (const auto& c : conns) {
        // Outgoing connections (no block) and connections taken on are never replaced, and neither
        // are connections already closing.
        if (!c->block_counts || c->standing == Standing::TakenOn) continue;
        if (c->state != ConnState::Handshaking && c->state != ConnState::Open) continue;
        // The grace gives a newcomer time for its request. One whose
        // application has let go of it has had its request answered and only
        // waits for its peer to take the answer in: a crowd that makes its
        // connections again whenever they end would otherwise keep every
        // place within its grace after each of its waves.
        if (now < c->admitted_at + grace && !c->close_when_drained) continue;
        if (spare > 0 && c->block_counts->spare < spare + 2) continue;
        if (!best || before(*c, *best)) best = c;
    }
    return best;
}

void EndpointImpl::accept_initial(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from,
                                  socklen_t fromlen) {
    ngtcp2_pkt_hd hd;
    // The steps run in order: parse, configuration, token, room, pacing. A victim is closed only
    // after all of these pass, so an Initial that is refused or sent a Retry never costs an
    // existing connection.
    if (ngtcp2_accept(&hd, data, len) != 0) return;
    auto config = current_server_config();
    if (!config) return;
    const auto initial = check_token(hd, from, fromlen);
    if (!initial) return;
    const std::string block = block_key(from);
    // A copy of the counts: for an unknown block it is all zeros, and `blocks` gains no entry for
    // an Initial that is refused.
    BlockCount counts;
    if (auto it = blocks.find(block); it != blocks.end()) counts = it->second;
    const auto room = make_room(hd, from, fromlen, counts);
    if (!room) return;
    if (!pace_handshake(hd, from, fromlen, counts, initial->retried)) return;
    if (room->replaced) replace(*room->replaced);
    auto c = admit(std::move(config), hd, *initial, from, fromlen, block);
    if (!c) return;
    deliver(*c, data, len, from, fromlen);
    // Added without a duplicate check because the connection was just created.
    if (c->state == ConnState::Handshaking || c->state == ConnState::Open) dirty.push_back(c.get());
}

std::shared_ptr<const ServerConfig> EndpointImpl::current_server_config() {
    std::lock_guard lock(config_mu);
    return server_config;
}

std::optional<ServerInitial> EndpointImpl::check_token(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from,
                                                       socklen_t fromlen) {
    ServerInitial initial;
    initial.handshake_timeout =
        static_cast<ngtcp2_duration>(limits.handshake_timeout.count()) * NGTCP2_MILLISECONDS;
    // We issue no NEW_TOKEN tokens: any other token counts as none.
    if (hd.token.len > 0 && hd.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
        const auto lifetime =
            static_cast<ngtcp2_duration>(AcceptLimits::RETRY_TOKEN_LIFETIME.count()) * NGTCP2_MILLISECONDS;
        if (ngtcp2_crypto_verify_retry_token(&initial.odcid, hd.token.base, hd.token.len, token_secret.data(),
                                             token_secret.size(), hd.version,
                                             reinterpret_cast<const sockaddr*>(&from), fromlen, &hd.dcid,
                                             lifetime, now_ns()) != 0) {
            refuse_initial(hd, from, fromlen, NGTCP2_INVALID_TOKEN, {});
            return std::nullopt;
        }
        initial.retried = true;
    }
    return initial;
}

// The total cap compares against `accepted`, which only admission raises, so outgoing connections
// never fill it.
std::optional<EndpointImpl::Room> EndpointImpl::make_room(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from,
                                                          socklen_t fromlen, const BlockCount& counts) {
    if (counts.connections >= limits.max_connections_per_block ||
        counts.requestless >= limits.max_requestless_per_block) {
        refuse_initial(hd, from, fromlen, NGTCP2_CONNECTION_REFUSED, TOO_MANY_CONNECTIONS);
        return std::nullopt;
    }
    Room room;
    if (accepted < limits.max_connections) return room;
    room.replaced = replaceable(counts.spare, now_ns());
    if (!room.replaced) {
        refuse_initial(hd, from, fromlen, NGTCP2_CONNECTION_REFUSED, TOO_MANY_CONNECTIONS_IN_TOTAL);
        return std::nullopt;
    }
    return room;
}

// A token bucket of capacity and refill `unproven_per_second`. A negative level means no refill
// has been done yet, so the bucket starts full. Example: at 64 per second, 250 ms since the last
// refill adds 16 tokens, capped at 64. A proven peer skips the rate and batch checks but not the
// hard caps.
bool EndpointImpl::pace_handshake(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from, socklen_t fromlen,
                                  const BlockCount& counts, bool retried) {
    const double rate = static_cast<double>(limits.unproven_per_second);
    const std::uint64_t now = now_ns();
    if (unproven_tokens < 0) unproven_tokens = rate;
    unproven_tokens = std::min(rate, unproven_tokens + static_cast<double>(now - unproven_at) * 1e-9 * rate);
    unproven_at = now;
    const bool busy = half_open >= limits.retry_threshold || counts.half_open >= limits.max_half_open_per_block ||
                      new_in_batch >= limits.new_connections_per_batch || unproven_tokens < 1.0;
    if (!retried && busy) {
        send_retry(hd, from, fromlen);
        return false;
    }
    // Even a proven peer waits (its Initial comes again) while the
    // handshakes in progress are at their caps.
    if (half_open >= limits.max_half_open || counts.half_open >= limits.max_half_open_per_block) return false;
    ++new_in_batch;
    // Only unproven peers spend a token, so peers echoing a Retry are never held back by the rate.
    if (!retried) unproven_tokens -= 1.0;
    return true;
}

// Releasing the admission at once frees the victim's counts for the newcomer, even while the
// victim is still closing.
void EndpointImpl::replace(Conn& old) {
    log::debug(endpoint_log_target, "connection not taken on replaced at the connection cap");
    old.local_close(NGTCP2_CONNECTION_REFUSED, TOO_MANY_CONNECTIONS_IN_TOTAL, false);
    release_admission(old);
}

std::shared_ptr<Conn> EndpointImpl::admit(std::shared_ptr<const ServerConfig> config, const ngtcp2_pkt_hd& hd,
                                          const ServerInitial& initial, const sockaddr_storage& from,
                                          socklen_t fromlen, const std::string& block) {
    auto c = std::make_shared<Conn>(shared_from_this(), true);
    c->transport = std::shared_ptr<const TransportConfig>(config, &config->transport());
    c->server_config = std::move(config);
    std::memcpy(&c->local_addr, &local_addr, local_len);
    c->local_len = local_len;
    std::memcpy(&c->remote_addr, &from, fromlen);
    c->remote_len = fromlen;
    {
        std::lock_guard lock(c->mu);
        // Bounded by `sockaddr_storage`, the largest address the copy can hold.
        std::memcpy(c->remote_ep.data(), &from, std::min<std::size_t>(fromlen, sizeof(sockaddr_storage)));
    }
    ngtcp2_cid scid;
    random_cid(scid, scid_len);
    // The client keeps sending Initials to its original destination id.
    const std::string odcid = cid_key(hd.dcid), own = cid_key(scid);
    // Both ids route here: the client keeps using the original id until it learns the server's
    // own.
    c->cids.push_back(odcid);
    c->cids.push_back(own);
    add_route(odcid, c);
    add_route(own, c);
    conns.insert(c);
    conn_count = conns.size();

    // Creates the block's entry on its first admitted connection.
    BlockCount& counts = blocks[block];
    c->block = block;
    c->block_counts = &counts;
    // Increases with every admission, so `replaceable` can pick the oldest connection when other
    // criteria tie.
    c->admitted_seq = admissions++;
    c->admitted_at = now_ns();
    c->half_open = true;
    ++half_open;
    half_open_count = half_open;
    ++accepted;
    ++counts.connections;
    ++counts.half_open;
    ++counts.requestless;
    add_spare(counts);
    // The counts are raised before `init_server`, so on failure `remove()` has admission state to
    // release.
    if (auto r = init_server(*c, hd, scid, initial); !r) {
        log::debug(endpoint_log_target, "cannot accept connection, error = {}", r.error());
        c->remove();
        return nullptr;
    }
    return c;
}

void EndpointImpl::stateless_close(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from,
                                   socklen_t fromlen) {
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, data, len) != 0) return;
    // Uses the reason stored by `close_all`, since only a closed endpoint reaches here.
    refuse_initial(hd, from, fromlen, NGTCP2_CONNECTION_REFUSED, close_reason);
}

void EndpointImpl::refuse_initial(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from, socklen_t fromlen,
                                  std::uint64_t code, std::string_view reason) {
    // Smaller than the Initial it answers: no amplification for a forged
    // source address.
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buf;
    // The ids are swapped: the close is addressed to the client's source id.
    ngtcp2_ssize n = ngtcp2_crypto_write_connection_close(buf.data(), buf.size(), hd.version, &hd.scid, &hd.dcid,
                                                          code, reinterpret_cast<const std::uint8_t*>(reason.data()),
                                                          reason.size());
    if (n > 0) send_stateless(buf.data(), static_cast<std::size_t>(n), from, fromlen);
}

void EndpointImpl::send_retry(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from, socklen_t fromlen) {
    ngtcp2_cid scid;
    // The id the client must use as its destination after the Retry. The token binds it together
    // with the peer's address, the original id and the time.
    random_cid(scid, scid_len);
    std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
    const ngtcp2_ssize tokenlen = ngtcp2_crypto_generate_retry_token(
        token.data(), token_secret.data(), token_secret.size(), hd.version,
        reinterpret_cast<const sockaddr*>(&from), fromlen, &scid, &hd.dcid, now_ns());
    // If no token can be made, nothing is sent and the Initial is dropped.
    if (tokenlen < 0) return;
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buf;
    const ngtcp2_ssize n = ngtcp2_crypto_write_retry(buf.data(), buf.size(), hd.version, &hd.scid, &scid, &hd.dcid,
                                                     token.data(), static_cast<std::size_t>(tokenlen));
    if (n > 0) send_stateless(buf.data(), static_cast<std::size_t>(n), from, fromlen);
}

}  // namespace skarvelons::net::quic::detail
