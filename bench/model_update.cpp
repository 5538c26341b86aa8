// One frame of the client model with 64 ships on a 256 x 256-block map and
// a full staging queue (14,398 unacknowledged inputs): the frame receives one
// world update that acknowledges one input, replays the queue for every ship
// (the prediction), runs one tick and sends. Half the ships shoot; the world
// holds a few hundred bullets. Each iteration is one whole frame.

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "blocks/compressed.hpp"
#include "net/client/client.hpp"
#include "playing/model/headless.hpp"
#include "playing/model/model.hpp"
#include "world/player/collision.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
namespace msg = net::message;

// Hands the model what the benchmark queues and forgets what it sends.
class QueueStream final : public net::MessageStream {
public:
    std::deque<msg::Message> inbox;
    std::expected<void, net::MsError> send(msg::Message) override { return {}; }
    std::expected<std::optional<msg::Message>, net::MsError> receive() override {
        if (inbox.empty()) return std::optional<msg::Message>();
        msg::Message m = std::move(inbox.front());
        inbox.pop_front();
        return std::optional<msg::Message>(std::move(m));
    }
    std::expected<void, net::MsError> flush() override { return {}; }
    bool is_networked() const override { return true; }
    std::chrono::nanoseconds ping() const override { return {}; }
    net::Security security() const override { return net::Security::Secure; }
};

void BM_ModelFrameFullStaging(benchmark::State& state) {
    const std::size_t ships = static_cast<std::size_t>(state.range(0));
    const std::size_t staged = static_cast<std::size_t>(state.range(1));
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(5);
    auto uniform = [&] { return static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f; };

    msg::world_message::InitWorld init;
    blocks::Blocks grid;
    grid.grid_size = {256, 256};
    grid.block_size = 1;
    grid.cells.resize(256 * 256);
    for (auto& c : grid.cells) c = rng.next_u32() % 100 < 10 ? 1 : 0;
    init.world.config.size = {256.0f, 256.0f};
    init.world.teams.resize(4);
    InputMap inputs;
    for (std::uint32_t i = 0; i < ships; ++i) {
        Player p;
        for (;;) {
            p.pos = {(uniform() - 0.5f) * 250.0f, (uniform() - 0.5f) * 250.0f};
            if (!player::collision::colliding(grid, p.pos)) break;
        }
        p.ammo = AmmoCount(AmmoCount::INFINITE);
        p.team = TeamId(i % 4);
        const PlayerId id(i + 1);
        init.world.players[id] = p;
        const auto bits = static_cast<std::uint8_t>(rng.next_u32() % 9 | (i % 2 == 0 ? InputState::SHOOT : 0));
        inputs[id] = PlayerUpdate{Direction(static_cast<std::uint16_t>(rng.next_u32() % 4096)), InputState(bits)};
    }
    init.id = PlayerId(1);
    init.block_size = utils::NonZeroU32::must(1);
    init.width = 256;
    init.height = 256;
    init.runs = blocks::compressed::encode(grid);

    auto owned = std::make_unique<QueueStream>();
    QueueStream* stream = owned.get();
    auto joined = net::client::Client::build(msg::WorldMessage{std::move(init)}, std::move(owned), false);
    if (!joined) {
        state.SkipWithError(joined.error().c_str());
        return;
    }
    playing::model::Model model(std::move(*joined));
    playing::model::HeadlessView view;
    view.start(model.world, model.id);
    playing::MatchInput input;
    input.right = true;
    input.shoot = true;

    // Let the world fill with bullets: two seconds of server steps.
    for (int i = 0; i < 480; ++i) {
        msg::world_message::Update u;
        u.update.players = inputs;
        stream->inbox.push_back(msg::WorldMessage{std::move(u)});
    }
    (void)model.update(view, input, 0, -0.001f);
    auto& smooth = view.smooth_world;
    for (std::size_t i = 0; i < staged; ++i) smooth.staging.push_back(input.player_update());
    smooth.sequence = staged;

    for (auto _ : state) {
        msg::world_message::Update u;
        u.update.players = inputs;
        u.acked_steps = smooth.sequence - smooth.staging.size() + 1;  // one more acknowledged
        stream->inbox.push_back(msg::WorldMessage{std::move(u)});
        auto r = model.update(view, input, 1, -0.001f);
        if (!r) {
            state.SkipWithError(r.error().log_line().c_str());
            return;
        }
        view.sound.clear();
    }
    state.counters["bullets"] = static_cast<double>(model.world.bullets.bullets.size());
    state.counters["staged"] = static_cast<double>(smooth.staging.size());
}
BENCHMARK(BM_ModelFrameFullStaging)->Args({64, 14398})->Args({64, 24})->Unit(benchmark::kMillisecond);

}  // namespace
