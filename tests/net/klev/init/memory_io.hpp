#pragma once
// In-memory halves for driving the handshake byte by byte.

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <vector>

#include "net/klev/init/io.hpp"

namespace skarvelons::test {

using wire::klev::Error;

// Serves the given bytes, then fails as a stream that ended early.
class MemoryReader final : public net::klev::init::Reader {
public:
    explicit MemoryReader(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    asio::awaitable<std::expected<void, wire::klev::Error>> read_exact(std::span<std::uint8_t> out) override {
        if (data_.size() - pos_ < out.size()) {
            pos_ = data_.size();
            co_return std::unexpected(wire::klev::Error::disconnected());
        }
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), out.size(), out.begin());
        pos_ += out.size();
        co_return std::expected<void, wire::klev::Error>{};
    }
    std::size_t consumed() const { return pos_; }

private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Collects what is written; `flushed` is what a flush has passed on.
class MemoryWriter final : public net::klev::init::Writer {
public:
    asio::awaitable<std::expected<void, wire::klev::Error>> write(std::span<const std::uint8_t> data) override {
        buffered.insert(buffered.end(), data.begin(), data.end());
        co_return std::expected<void, wire::klev::Error>{};
    }
    asio::awaitable<std::expected<void, wire::klev::Error>> flush() override {
        flushed.insert(flushed.end(), buffered.begin(), buffered.end());
        buffered.clear();
        co_return std::expected<void, wire::klev::Error>{};
    }
    std::vector<std::uint8_t> buffered;
    std::vector<std::uint8_t> flushed;
};

// Runs one coroutine to its end on a private context.
template <class T>
T run_sync(asio::awaitable<T> op) {
    asio::io_context io;
    auto f = asio::co_spawn(io, std::move(op), asio::use_future);
    io.run();
    return f.get();
}

}  // namespace skarvelons::test
