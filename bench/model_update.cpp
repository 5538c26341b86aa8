// One frame of the client model with 64 ships on a 256 x 256-block map and
// a staging queue of unacknowledged inputs, full (14,398) or as one second
// (240) or a tenth of a second of lag leaves it: the frame receives one
// world update that acknowledges one input, replays the queue for every ship
// (the prediction), runs one tick and sends. Half the ships shoot; the world
// holds a few hundred bullets. Each iteration is one whole frame.

#include <benchmark/benchmark.h>

#include <memory>

#include "client/match/model/model.hpp"
#include "support/headless_view.hpp"
#include "support/ship_world.hpp"

namespace {
using namespace skarvelons;

void BM_ModelFrameFullStaging(benchmark::State& state) {
    const std::size_t ships = static_cast<std::size_t>(state.range(0));
    const std::size_t staged = static_cast<std::size_t>(state.range(1));
    auto [init, inputs] = bench_support::ship_world(ships, {250.0f, 250.0f});

    auto [joined, stream] = bench_support::join_ship_world(std::move(init));
    if (!joined) {
        state.SkipWithError(joined.error().c_str());
        return;
    }
    skarvelons::client::match::model::Model model(std::move(*joined));
    skarvelons::test::HeadlessView view;
    view.start(model.world, model.id);
    skarvelons::client::match::MatchInput input;
    input.right = true;
    input.shoot = true;

    // Let the world fill with bullets: two seconds of server steps.
    for (int i = 0; i < 480; ++i) stream->push_update(inputs);
    (void)model.update(view, input, 0, -0.001f);
    auto& smooth = view.smooth_world;
    for (std::size_t i = 0; i < staged; ++i) smooth.staging.push_back(input.player_update());
    smooth.sequence = staged;

    for (auto _ : state) {
        stream->push_update(inputs, smooth.sequence - smooth.staging.size() + 1);  // one more acknowledged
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
// The bound's worst case, one second of lag (240 inputs) and a tenth of that.
BENCHMARK(BM_ModelFrameFullStaging)
    ->Args({64, 14398})
    ->Args({64, 240})
    ->Args({64, 24})
    ->Unit(benchmark::kMillisecond);

}  // namespace
