#pragma once
// A dedicated server for the benchmarks that measure a real server process:
// the built executable (or another, to compare builds) on a port the system
// chooses, serving one world configuration written to a temporary folder,
// with LAN discovery off. Every packet of the benchmark goes to 127.0.0.1.

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "support/child.hpp"
#include "support/paths.hpp"

namespace skarvelons::bench {

class ArenaServer {
public:
    // `tag` names the temporary folder, `file` the configuration's file in it.
    ArenaServer(std::string_view tag, std::string_view file, std::string_view config,
                const std::string& exe = test::exe_path())
        : dir_(std::filesystem::temp_directory_path() / fmt::format("skarvelons_{}_{}", tag, ::getpid())),
          child_(exe, {"server", "-p", "0", "--lan-discovery", "disabled", write_config(dir_, file, config)}) {
        auto line = child_.wait_for_err("listening, addr = ", std::chrono::seconds(60));
        if (!line) {
            std::fprintf(stderr, "the server did not start:\n%s\n", child_.err().c_str());
            return;
        }
        const auto port = static_cast<std::uint16_t>(std::stoul(line->substr(line->rfind(':') + 1)));
        address_ = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port);
    }
    ArenaServer(const ArenaServer&) = delete;
    ArenaServer& operator=(const ArenaServer&) = delete;
    ~ArenaServer() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Empty when the server did not start (the reason is printed).
    const std::optional<asio::ip::udp::endpoint>& address() const { return address_; }
    test::Child& child() { return child_; }

    // Ends the server as an operator does, from its console.
    void stop(std::chrono::seconds wait = std::chrono::seconds(30)) {
        child_.close_stdin();
        (void)child_.wait(wait);
    }

private:
    static std::string write_config(const std::filesystem::path& dir, std::string_view file, std::string_view config) {
        std::filesystem::create_directories(dir);
        const auto path = (dir / file).string();
        std::ofstream(path) << config;
        return path;
    }

    std::filesystem::path dir_;
    test::Child child_;
    std::optional<asio::ip::udp::endpoint> address_;
};

}  // namespace skarvelons::bench
