// One game server with 64 in-process clients for 10 s of game time, ticked
// 96 times a second as its task does. The clients steer, thrust and fire at
// random, send their inputs every tick and read everything they are sent. Reported: the server's CPU time per second of game time (the
// "cpu_per_game_second" counter, as a fraction of one core). Most of it is
// the copy of each step's update (with its map of 64 inputs) that every
// client's message holds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "net/message_stream/local/local.hpp"
#include "rules/deserialise_config.hpp"
#include "rules/server.hpp"
#include "wire/connection_listener/connection_listener.hpp"

namespace {
using namespace skarvelons;
using skarvelons::wire::message::Message;

constexpr int clients = 64;
constexpr int ticks_per_second = 96;
constexpr int game_seconds = 10;

// Takes every connection once, then answers Empty.
class Listener final : public skarvelons::wire::ConnectionListener {
public:
    std::deque<skarvelons::wire::connection_listener::Incoming> queue;
    skarvelons::wire::ListenerPoll get() override {
        if (queue.empty()) return skarvelons::wire::connection_listener::Empty{};
        auto in = std::move(queue.front());
        queue.pop_front();
        return in;
    }
};

// The calling thread's CPU time: the server runs on it, and only the
// server's calls are counted.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ServerTick64Clients(benchmark::State& state) {
    // SKARVELONS_LOG=error keeps the join lines out of the report.
    static const bool logging = (log::init_from_env(), true);
    (void)logging;
    const std::string config_text =
        "(world: (size: (120, 120)), blocks: (block_size: 1, grid_size: (120, 120), ops: [Constant(0.0)]), "
        "max_clients: None)";
    double cpu_total = 0.0;
    double game_total = 0.0;
    std::size_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto config = skarvelons::rules::deserialise_config(config_text);
        if (!config) {
            state.SkipWithError(config.error().c_str());
            return;
        }
        auto made = skarvelons::rules::Server::try_new(std::move(*config), "bench.ron", false);
        if (!made) {
            state.SkipWithError(made.error().c_str());
            return;
        }
        std::optional<skarvelons::rules::Server> server(std::move(*made));
        auto listener = std::make_unique<Listener>();
        std::vector<skarvelons::net::message_stream::LocalMessageStream> ends;
        for (int i = 0; i < clients; ++i) {
            auto [client_end, server_end] = skarvelons::net::message_stream::LocalMessageStream::new_pair();
            ends.push_back(std::move(client_end));
            skarvelons::wire::PlayRequest request;
            request.style.name = *world::player::style::PlayerName::try_new("bot " + std::to_string(i));
            listener->queue.push_back(skarvelons::wire::connection_listener::Incoming{
                std::make_unique<skarvelons::net::message_stream::LocalMessageStream>(std::move(server_end)), request});
        }
        server->listener = std::move(listener);
        auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(42);
        std::vector<world::player::PlayerUpdate> held(clients);
        state.ResumeTiming();

        const float dt = 1.0f / static_cast<float>(ticks_per_second);
        // Inputs arrive as the client's ticks make them: 2 or 3 steps a tick.
        double due = 0.0;
        std::uint64_t given = 0;
        for (int tick = 0; tick < ticks_per_second * game_seconds; ++tick) {
            due += 240.0 / ticks_per_second;
            const auto steps = static_cast<std::uint64_t>(due) - given;
            given += steps;
            for (int i = 0; i < clients; ++i) {
                auto& update = held[static_cast<std::size_t>(i)];
                if (rng.next_u32() % 32 == 0) {
                    update.dir = world::player::Direction(static_cast<std::uint16_t>(rng.next_u32() % 4096));
                    const auto r = rng.next_u32();
                    update.input_state = world::player::InputState::from_parts(
                        static_cast<int>(r % 3) - 1, static_cast<int>((r >> 2) % 3) - 1, (r >> 4) % 4 == 0, false);
                }
                (void)ends[static_cast<std::size_t>(i)].send(skarvelons::wire::message::InputPair{update, steps});
            }
            const double start = cpu_seconds();
            server->update(dt, {});
            cpu_total += cpu_seconds() - start;
            // The clients read everything, outside the server's count.
            for (auto& end : ends) {
                for (;;) {
                    auto m = end.receive();
                    if (!m || !m->has_value()) break;
                    ++sent;
                }
            }
        }
        game_total += game_seconds;

        state.PauseTiming();
        server.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_per_game_second"] = cpu_total / game_total;
    state.counters["messages_per_game_second"] = static_cast<double>(sent) / game_total;
}
BENCHMARK(BM_ServerTick64Clients)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
