#pragma once
// The background writer of the settings file. The main thread hands over
// serialised settings with `save`, which never waits, and at shut-down
// awaits `finish`, which hands over the last text and returns once
// everything handed over has been written (or has failed with a warning).
// Texts are written one after the other in the order they came; each is a
// whole file, so the last one is what ends up on disk.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "client/settings/config.hpp"
#include "net/runtime/channel.hpp"

namespace skarvelons::client::settings::save_task {

inline constexpr std::size_t QUEUE_CAPACITY = 16;

namespace message {
struct Save {
    SerialisedConfig config;
};
// No more messages follow.
struct Finish {};
}  // namespace message

using Message = std::variant<message::Save, message::Finish>;

class ConfigSaveTask {
public:
    // Starts the task on the runtime of `executor`, writing below `data_root`.
    ConfigSaveTask(const asio::any_io_executor& executor, std::filesystem::path data_root);

    // Queues the text without waiting; nothing happens without one. When
    // the queue is full, the newest text still waiting is replaced by this
    // one (it supersedes it), so the latest settings are never the ones
    // lost.
    void save(std::optional<SerialisedConfig> config);

    // Queues the text (waiting for room) and the end, then waits until the
    // task has written everything and ended. Consumes the handle.
    static asio::awaitable<void> finish(ConfigSaveTask task, std::optional<SerialisedConfig> config);

private:
    net::runtime::channel::Sender<Message> sender_;
};

}  // namespace skarvelons::client::settings::save_task

namespace skarvelons::client::settings {
using save_task::ConfigSaveTask;
}  // namespace skarvelons::client::settings
