#pragma once
// The crowded match the client benchmarks run: ships on a 256 x 256-block map
// with 10 % blocks, half of them shooting, joined through a stream the
// benchmark feeds by hand.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "blocks/compressed.hpp"
#include "net/client/client.hpp"
#include "world/player/collision.hpp"
#include "world/update.hpp"

namespace skarvelons::bench_support {

// Hands the model what the benchmark queues and forgets what it sends.
class QueueStream final : public wire::MessageStream {
public:
    std::deque<wire::message::Message> inbox;
    std::expected<void, wire::MsError> send(wire::message::Message) override { return {}; }
    std::expected<std::optional<wire::message::Message>, wire::MsError> receive() override {
        if (inbox.empty()) return std::optional<wire::message::Message>();
        wire::message::Message m = std::move(inbox.front());
        inbox.pop_front();
        return std::optional<wire::message::Message>(std::move(m));
    }
    std::expected<void, wire::MsError> flush() override { return {}; }
    bool is_networked() const override { return true; }
    std::chrono::nanoseconds ping() const override { return {}; }
    wire::Security security() const override { return wire::Security::Secure; }

    // One server step with these inputs, acknowledging `acked_steps`.
    void push_update(const world::InputMap& inputs, std::uint64_t acked_steps = 0) {
        wire::message::world_message::Update u;
        u.update.players = inputs;
        u.acked_steps = acked_steps;
        inbox.push_back(wire::message::WorldMessage{std::move(u)});
    }
};

struct ShipWorld {
    wire::message::world_message::InitWorld init;  // the own ship is id 1
    world::InputMap inputs;                       // every ship's input, the same each step
};

// `ships` ships with ids from 1, named "ship N", at free places within
// `spread` (width, height) around the centre, with infinite ammunition and
// four teams in turn; every even-numbered one (from id 1) holds fire. The
// same seed always gives the same world.
inline ShipWorld ship_world(std::size_t ships, world::Vec2 spread) {
    using namespace world;
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(5);
    auto uniform = [&] { return static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f; };

    ShipWorld out;
    auto& init = out.init;
    blocks::Blocks grid;
    grid.grid_size = {256, 256};
    grid.block_size = 1;
    grid.cells.resize(256 * 256);
    for (auto& c : grid.cells) c = rng.next_u32() % 100 < 10 ? 1 : 0;
    init.world.config.size = {256.0f, 256.0f};
    init.world.teams.resize(4);
    for (std::uint32_t i = 0; i < ships; ++i) {
        Player p;
        for (;;) {
            p.pos = {(uniform() - 0.5f) * spread.x, (uniform() - 0.5f) * spread.y};
            if (!player::collision::colliding(grid, p.pos)) break;
        }
        p.ammo = AmmoCount(AmmoCount::INFINITE);
        p.team = TeamId(i % 4);
        p.style.name = *player::style::PlayerName::try_new("ship " + std::to_string(i + 1));
        const PlayerId id(i + 1);
        init.world.players[id] = p;
        const auto bits = static_cast<std::uint8_t>(rng.next_u32() % 9 | (i % 2 == 0 ? InputState::SHOOT : 0));
        out.inputs[id] = PlayerUpdate{Direction(static_cast<std::uint16_t>(rng.next_u32() % 4096)), InputState(bits)};
    }
    init.id = PlayerId(1);
    init.block_size = utils::NonZeroU32::must(1);
    init.width = 256;
    init.height = 256;
    init.runs = blocks::compressed::encode(grid);
    return out;
}

// A client joined to `init` over a stream the benchmark feeds by hand;
// `stream` stays valid while the joined match holds it.
struct JoinedShipWorld {
    std::expected<net::client::JoinedMatch, std::string> joined;
    QueueStream* stream;
};

inline JoinedShipWorld join_ship_world(wire::message::world_message::InitWorld init) {
    auto owned = std::make_unique<QueueStream>();
    QueueStream* stream = owned.get();
    return {net::client::Client::build(wire::message::WorldMessage{std::move(init)}, std::move(owned), false), stream};
}

}  // namespace skarvelons::bench_support
