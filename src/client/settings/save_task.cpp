#include "client/settings/save_task.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "client/settings/file.hpp"
#include "log/log.hpp"

namespace skarvelons::client::settings::save_task {
namespace {

constexpr std::string_view target = "skarvelons::game::config::save_task";

asio::awaitable<void> run(net::runtime::channel::Receiver<Message> receiver, std::filesystem::path data_root) {
    // A text whose copy of the old file was not made yet passes that duty on
    // to the next text.
    bool backup_pending = false;
    for (;;) {
        auto next = receiver.receive();
        std::optional<Message> message = co_await std::move(next);
        if (!message) {
            log::warn(target, "dropped before calling `finish`, this shouldn't happen");
            break;
        }
        if (std::holds_alternative<message::Finish>(*message)) break;
        SerialisedConfig config = std::move(std::get<message::Save>(*message).config);
        config.backup_first = config.backup_first || backup_pending;
        const bool wants_backup = config.backup_first;
        auto saving = save(std::move(config), data_root);
        std::expected<void, std::string> saved = co_await std::move(saving);
        backup_pending = wants_backup && !saved;
        if (!saved) log::warn(target, "cannot save config: {}", saved.error());
    }
    // Dropping the receiver here releases a `finish` that waits for it.
}

}  // namespace

ConfigSaveTask::ConfigSaveTask(const asio::any_io_executor& executor, std::filesystem::path data_root) {
    auto [sender, receiver] = net::runtime::channel::bounded<Message>(QUEUE_CAPACITY);
    sender_ = std::move(sender);
    asio::co_spawn(executor, run(std::move(receiver), std::move(data_root)), asio::detached);
}

void ConfigSaveTask::save(std::optional<SerialisedConfig> config) {
    if (!config) return;
    // A full queue: the newest waiting text is replaced, keeping its duty to
    // copy the old file first.
    const auto merge = [](Message& newest, Message&& message) {
        auto* waiting = std::get_if<message::Save>(&newest);
        auto& latest = std::get<message::Save>(message);
        if (!waiting) return;
        latest.config.backup_first = latest.config.backup_first || waiting->config.backup_first;
        *waiting = std::move(latest);
    };
    auto sent = sender_.send_or_merge_newest(message::Save{std::move(*config)}, merge);
    if (!sent) {
        log::warn(target, "cannot push serialised config to save task, queue is full");
    } else if (*sent) {
        log::debug(target, "save queue is full, replaced the newest waiting config");
    }
}

asio::awaitable<void> ConfigSaveTask::finish(ConfigSaveTask task, std::optional<SerialisedConfig> config) {
    net::runtime::channel::Sender<Message> sender = std::move(task.sender_);
    if (config) {
        auto send = sender.send(message::Save{std::move(*config)});
        bool sent = co_await std::move(send);
        (void)sent;  // a task already gone drops the text without a word
    }
    auto send_finish = sender.send(message::Finish{});
    const bool finish_sent = co_await std::move(send_finish);
    if (!finish_sent) log::warn(target, "task closed before `finish`");
    auto closed = sender.closed();
    co_await std::move(closed);
    sender.reset();
}

}  // namespace skarvelons::client::settings::save_task
