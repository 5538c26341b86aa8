#pragma once
// How the background tasks of one networked connection ended: each task
// stores its error before it lets go of its channel, and the stream reports
// the stored error once it finds a task gone.
//
// The first error of a connection is the one kept: the task that ends first
// ends because of the real cause, and the others, ending after it (a plain
// "disconnected" once their channel closed, or the connection closed by the
// first), must not overwrite it.

#include <memory>
#include <mutex>
#include <optional>

#include "wire/klev/error.hpp"

namespace skarvelons::net::message_stream::networked {

class ErrorContainer {
public:
    void insert(wire::klev::Error error) {
        std::lock_guard lock(mutex_);
        if (!stored_) stored_ = std::move(error);
    }

    // The stored error; Disconnected without text when none was stored.
    wire::klev::Error get() const {
        std::lock_guard lock(mutex_);
        return stored_ ? *stored_ : wire::klev::Error::disconnected();
    }

private:
    mutable std::mutex mutex_;
    std::optional<wire::klev::Error> stored_;
};

using SharedErrors = std::shared_ptr<ErrorContainer>;

}  // namespace skarvelons::net::message_stream::networked
