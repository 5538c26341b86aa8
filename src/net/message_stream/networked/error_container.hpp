#pragma once
// How the background tasks of one networked connection ended: each task
// stores its error before it lets go of its channel, and the stream reports
// the stored error once it finds a task gone.
//
// The first error with a cause is kept: once the real reason is stored, a
// task that ends later with a plain "disconnected" (its channel closed, the
// peer finished its stream) does not overwrite it. A plain "disconnected"
// stored first gives way to a later error that says why.

#include <memory>
#include <mutex>
#include <optional>

#include "net/klev/error.hpp"

namespace skarvelons::net::message_stream::networked {

class ErrorContainer {
public:
    void insert(klev::Error error) {
        std::lock_guard lock(mutex_);
        if (!stored_ || is_plain_disconnect(*stored_)) stored_ = std::move(error);
    }

    // The stored error; Disconnected without text when none was stored.
    klev::Error get() const {
        std::lock_guard lock(mutex_);
        return stored_ ? *stored_ : klev::Error::disconnected();
    }

private:
    static bool is_plain_disconnect(const klev::Error& e) {
        return e.kind() == klev::Error::Kind::Disconnected && !e.text();
    }
    mutable std::mutex mutex_;
    std::optional<klev::Error> stored_;
};

using SharedErrors = std::shared_ptr<ErrorContainer>;

}  // namespace skarvelons::net::message_stream::networked
