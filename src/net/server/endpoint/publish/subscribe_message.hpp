#pragma once
// What a publishing server streams to the server that lists its games: the
// full list first, then changes, in batches. A batch is one length-prefixed
// stream item: the message count, then each message as its variant index and
// its fields.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "net/discovery/discovery.hpp"
#include "utils/fields.hpp"
#include "utils/max_len.hpp"

namespace skarvelons::net::server::endpoint::publish {

using GameId = skarvelons::utils::max_len::MaxLenArcStr<64>;
using discovery::DiscoveryServer;

// The largest batch the receiving side reads.
inline constexpr std::size_t MAX_BATCH_BYTES = 65536;

namespace subscribe_message {

// Every game server the receiver may list.
struct Init {
    std::vector<DiscoveryServer> servers;
    friend bool operator==(const Init&, const Init&) = default;
    static constexpr std::string_view variant_name = "Init";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{skarvelons::utils::fields::required("0", &Init::servers)};
};

// A new game server, or one whose record changed beyond its counts.
struct Add {
    DiscoveryServer server;
    friend bool operator==(const Add&, const Add&) = default;
    static constexpr std::string_view variant_name = "Add";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{skarvelons::utils::fields::required("0", &Add::server)};
};

struct Remove {
    GameId game_id;
    friend bool operator==(const Remove&, const Remove&) = default;
    static constexpr std::string_view variant_name = "Remove";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{skarvelons::utils::fields::required("0", &Remove::game_id)};
};

struct UpdateClientCount {
    GameId game_id;
    std::uint64_t player_count = 0;
    std::uint64_t spectator_count = 0;
    friend bool operator==(const UpdateClientCount&, const UpdateClientCount&) = default;
    static constexpr std::string_view variant_name = "UpdateClientCount";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::required("0", &UpdateClientCount::game_id),
        skarvelons::utils::fields::required("1", &UpdateClientCount::player_count),
        skarvelons::utils::fields::required("2", &UpdateClientCount::spectator_count),
    };
};

}  // namespace subscribe_message

using SubscribeMessage = std::variant<subscribe_message::Init, subscribe_message::Add, subscribe_message::Remove,
                                      subscribe_message::UpdateClientCount>;
using Batch = std::vector<SubscribeMessage>;

// Game ids in byte order, looked up by any text.
struct IdLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};

// What the receiver has been told so far, by game id.
using PublishedState = std::map<GameId, DiscoveryServer, IdLess>;

// Keys records by game id.
PublishedState to_state(const std::vector<DiscoveryServer>& servers);

// The changes from `old_state` to `new_state`: Remove for every id that went
// (ascending), then per id of the new state (ascending) Add for a new or
// changed record, UpdateClientCount when only the counts changed.
Batch changes(const PublishedState& old_state, const PublishedState& new_state);

// The first batches of a subscription: one Init with as many records as fit
// in one batch, then Add batches with the rest, each batch at most
// `max_bytes` encoded.
std::vector<Batch> initial_batches(std::vector<DiscoveryServer> servers, std::size_t max_bytes = MAX_BATCH_BYTES);

// Cuts a batch into consecutive batches of at most `max_bytes` encoded,
// keeping the order; a batch that fits stays whole. An empty batch gives none.
std::vector<Batch> split_batch(Batch batch, std::size_t max_bytes = MAX_BATCH_BYTES);

// The encoded size of a batch.
std::size_t encoded_size(const Batch& batch);

// "Add(DiscoveryServer { protocol_type: 0, ... })", "Remove(MaxLenArcStr(\"a\"))".
std::string debug_string(const SubscribeMessage& message);

}  // namespace skarvelons::net::server::endpoint::publish

template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::net::server::endpoint::publish::SubscribeMessage> {
    static constexpr std::string_view type_name = "SubscribeMessage";
};
