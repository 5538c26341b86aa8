/*
 * Turns published game records into subscribe messages. to_state keys a snapshot by game id, and
 * changes diffs two snapshots into Remove, Add and UpdateClientCount messages. split_batch and
 * initial_batches cut message lists into batches whose encoded size stays within max_bytes. Sizes
 * come from encoding each item into a scratch buffer, plus an estimate of the count prefix from
 * varint_size.
 */
#include "net/server/endpoint/publish/subscribe_message.hpp"

#include "utils/debug/debug.hpp"
#include "utils/encoding/encoding.hpp"

namespace skarvelons::net::server::endpoint::publish {

namespace enc = skarvelons::utils::encoding;

namespace {

std::size_t varint_size(std::uint64_t v) {
    // Beyond the single-byte range a value takes one marker byte plus 2, 4 or 8 bytes; for
    // example, 0x10000 needs 5.
    if (v <= enc::SINGLE_BYTE_MAX) return 1;
    if (v <= 0xFFFF) return 3;
    if (v <= 0xFFFFFFFF) return 5;
    return 9;
}

template <class T>
std::size_t size_of(const T& value) {
    // Each call costs a full encoding of the value.
    std::vector<std::uint8_t> out;
    enc::encode_into(out, value);
    return out.size();
}

// Everything but the two counts.
bool same_listing(const DiscoveryServer& a, const DiscoveryServer& b) {
    return a.protocol_type == b.protocol_type && a.protocol_version == b.protocol_version && a.port == b.port &&
           a.max_clients == b.max_clients && a.game_id.view() == b.game_id.view() &&
           a.name.view() == b.name.view() && a.desc.view() == b.desc.view();
}

}  // namespace

PublishedState to_state(const std::vector<DiscoveryServer>& servers) {
    PublishedState state;
    // A duplicate game id keeps the later record.
    for (const DiscoveryServer& s : servers) state.insert_or_assign(s.game_id, s);
    return state;
}

Batch changes(const PublishedState& old_state, const PublishedState& new_state) {
    Batch batch;
    // Removals come first, then additions and count updates.
    for (const auto& [id, record] : old_state) {
        if (!new_state.contains(id)) batch.emplace_back(subscribe_message::Remove{id});
    }
    for (const auto& [id, record] : new_state) {
        auto old = old_state.find(id);
        // Any change besides the two counts resends the whole record as Add. A renamed game gives
        // Add, while a game going from 2 to 3 players gives only UpdateClientCount.
        if (old == old_state.end() || !same_listing(old->second, record)) {
            batch.emplace_back(subscribe_message::Add{record});
        } else if (old->second.player_count != record.player_count ||
                   old->second.spectator_count != record.spectator_count) {
            batch.emplace_back(subscribe_message::UpdateClientCount{id, record.player_count, record.spectator_count});
        }
    }
    return batch;
}

std::size_t encoded_size(const Batch& batch) { return size_of(batch); }

std::vector<Batch> split_batch(Batch batch, std::size_t max_bytes) {
    std::vector<Batch> out;
    Batch current;
    std::size_t body = 0;  // the encoded messages of `current`, without its count
    for (SubscribeMessage& message : batch) {
        const std::size_t size = size_of(message);
        // A message always goes into an empty batch, so one larger than max_bytes still gets a
        // batch of its own. The count prefix is estimated for the batch size after adding the
        // message.
        if (!current.empty() && varint_size(current.size() + 1) + body + size > max_bytes) {
            out.push_back(std::move(current));
            current.clear();
            body = 0;
        }
        current.push_back(std::move(message));
        body += size;
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::vector<Batch> initial_batches(std::vector<DiscoveryServer> servers, std::size_t max_bytes) {
    // One batch of one Init: the batch count, the variant index, the record
    // count, then the records.
    subscribe_message::Init init;
    std::size_t records = 0;
    std::size_t taken = 0;
    for (; taken < servers.size(); ++taken) {
        const std::size_t size = size_of(servers[taken]);
        // One byte is counted for the batch count and one for the variant index. When even the
        // first record does not fit, taken stays 0 and the Init is empty.
        if (1 + 1 + varint_size(taken + 1) + records + size > max_bytes) break;
        records += size;
    }
    init.servers.assign(std::make_move_iterator(servers.begin()),
                        std::make_move_iterator(servers.begin() + static_cast<std::ptrdiff_t>(taken)));
    std::vector<Batch> out;
    // The Init batch is always sent, even with no servers, and the records that did not fit follow
    // as Add batches.
    out.push_back(Batch{SubscribeMessage(std::move(init))});
    Batch rest;
    for (std::size_t i = taken; i < servers.size(); ++i) {
        rest.emplace_back(subscribe_message::Add{std::move(servers[i])});
    }
    for (Batch& b : split_batch(std::move(rest), max_bytes)) out.push_back(std::move(b));
    return out;
}

std::string debug_string(const SubscribeMessage& message) { return skarvelons::utils::debug::to_string(message); }

}  // namespace skarvelons::net::server::endpoint::publish
