/*
 * Holds the non-virtual parts of the message-stream layer: wording for removals, the thread-local
 * chain of flush batches, defaults for receive_all and send_shared, and error conversion. Each
 * FlushBatch registers itself as the thread's innermost batch when constructed and restores the
 * previous one when destroyed. Batches must therefore end in the reverse order they began, as
 * scoped objects do.
 */
#include "wire/message_stream/message_stream.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace skarvelons::wire::message_stream {

namespace {
// The innermost live batch on this thread. Each batch keeps the one it replaced in outer_.
thread_local FlushBatch* open_batch = nullptr;
}  // namespace

std::string removal_deed(const Removal& removal) {
    switch (removal.cause) {
        case Removal::Cause::NoInput: return fmt::format("sent no input for {} s", removal.lasted.count());
        case Removal::Cause::FellBehind:
            // Under a second is not worth a number.
            if (removal.lasted.count() == 0) return "fell behind the game";
            return fmt::format("fell {} s behind the game", removal.lasted.count());
        case Removal::Cause::BrokeLimit: return "sent more than a client may";
    }
    // Reached only for a cause value outside the listed enumerators.
    return "misbehaved";
}

std::string removal_reason(const Removal& removal) {
    switch (removal.cause) {
        case Removal::Cause::NoInput: return fmt::format("removed for sending no input for {} s", removal.lasted.count());
        case Removal::Cause::FellBehind:
            if (removal.lasted.count() == 0) return "removed for falling behind the game";
            return fmt::format("removed for falling {} s behind the game", removal.lasted.count());
        case Removal::Cause::BrokeLimit: return "removed for sending more than a client may";
    }
    return "removed";
}

FlushBatch::FlushBatch() : outer_(open_batch) { open_batch = this; }

FlushBatch::~FlushBatch() {
    // This is restored first, so actions run below see no open batch and flush at once.
    open_batch = outer_;
    if (outer_ != nullptr) {
        // A nested batch passes its actions outward in order, and they run only when the outermost
        // batch ends.
        for (auto& action : at_end_) outer_->at_end(std::move(action));
        return;
    }
    // An action may flush again (and open a batch): take the list first.
    for (auto& action : std::exchange(at_end_, {})) action();
}

FlushBatch* FlushBatch::current() { return open_batch; }

std::expected<void, MsError> MessageStream::receive_all(std::vector<wire::message::Message>& out) {
    for (;;) {
        auto next = receive();
        // Messages appended before the error stay in out.
        if (!next) return std::unexpected(std::move(next.error()));
        if (!*next) return {};
        out.push_back(std::move(**next));
    }
}

std::expected<void, MsError> MessageStream::send_shared(const SharedMessage& message) {
    return send(message.message());
}

void FlushBatch::at_end(std::move_only_function<void()> action) { at_end_.push_back(std::move(action)); }

void not_implemented() {
    std::fputs("not implemented\n", stderr);
    std::abort();
}

MsError MsError::from(const klev::Error& e) {
    // Disconnected keeps only the error's optional text. Any other kind keeps its full display
    // text.
    if (e.kind() == klev::Error::Kind::Disconnected) return disconnected(e.text());
    return other(e.to_string());
}

std::string MsError::to_string() const {
    // Text "timeout" gives "disconnected: timeout". Other with no text gives an empty string.
    if (kind_ == Kind::Disconnected) return text_ ? "disconnected: " + *text_ : std::string("disconnected");
    return text_.value_or(std::string());
}

}  // namespace skarvelons::wire::message_stream
