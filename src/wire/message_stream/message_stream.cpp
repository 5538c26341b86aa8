#include "wire/message_stream/message_stream.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace skarvelons::wire::message_stream {

namespace {
thread_local FlushBatch* open_batch = nullptr;
}  // namespace

FlushBatch::FlushBatch() : outer_(open_batch) { open_batch = this; }

FlushBatch::~FlushBatch() {
    open_batch = outer_;
    if (outer_ != nullptr) {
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
    if (e.kind() == klev::Error::Kind::Disconnected) return disconnected(e.text());
    return other(e.to_string());
}

std::string MsError::to_string() const {
    if (kind_ == Kind::Disconnected) return text_ ? "disconnected: " + *text_ : std::string("disconnected");
    return text_.value_or(std::string());
}

}  // namespace skarvelons::wire::message_stream
