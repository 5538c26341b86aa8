#pragma once
// Floods of QUIC Initial packets over loopback, and a player that keeps
// playing meanwhile. The Initials are real (each opens a connection attempt
// of its own, with fresh ids and a fresh TLS hello) but are captured on a
// loopback socket instead of reaching a server; the flood then sends them
// from many loopback addresses and never answers, as forged sources would.

#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace skarvelons::test {

using Datagram = std::vector<std::uint8_t>;

// `count` client Initial datagrams, each of a connection attempt of its own.
std::vector<Datagram> capture_initials(std::size_t count);

struct FloodPlan {
    // Only loopback servers are flooded.
    asio::ip::udp::endpoint server;
    // Distinct source addresses (127.77.x.y), each its own address block;
    // the Initials are dealt out to them in turn.
    std::size_t sources = 1000;
    std::size_t per_second = 5000;
    // The flood waits here until released, so that what a test does
    // meanwhile happens while the flood has only partly been sent.
    std::size_t hold_at = SIZE_MAX;
};

// Sends every Initial once, paced, on a thread of its own; stops by itself.
class Flood {
public:
    Flood(std::vector<Datagram> initials, FloodPlan plan);
    ~Flood();
    Flood(const Flood&) = delete;

    void wait();
    void release();
    bool done() const { return done_; }
    std::size_t sent() const { return sent_; }

private:
    std::vector<Datagram> initials_;
    FloodPlan plan_;
    std::atomic<std::size_t> sent_{0};
    std::atomic<bool> done_{false};
    std::mutex mu_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::thread thread_;
};

// A player in game "default" of a server that sends an input every frame
// and counts the messages that come back, on a runtime of its own, from
// 127.0.0.`host`.
class Player {
public:
    Player(asio::ip::udp::endpoint server, int host);
    ~Player();
    Player(const Player&) = delete;

    // Empty once joined; the join's error text otherwise.
    const std::optional<std::string>& join_error() const { return join_error_; }
    std::uint64_t received() const { return received_; }
    // The stream's error, once it failed.
    std::optional<std::string> error() const;
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::optional<std::string> join_error_;
    std::atomic<std::uint64_t> received_{0};
    std::thread thread_;
};

// A process's resident memory in KiB, from /proc.
std::optional<long> resident_kib(int pid);

}  // namespace skarvelons::test
