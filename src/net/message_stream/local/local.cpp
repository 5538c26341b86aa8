#include "net/message_stream/local/local.hpp"

namespace skarvelons::net::message_stream::local {

namespace detail {

namespace {
// A reader's batch keeps its room for the next one, but not the room of a
// burst.
constexpr std::size_t kept_batch_room = 1024;
}  // namespace

std::expected<void, MsError> Writer::send(message::Message message) {
    if (!lane_) return std::unexpected(MsError::disconnected());
    std::lock_guard lock(lane_->mutex);
    if (!lane_->reader_alive) return std::unexpected(MsError::disconnected());
    if (lane_->unread.load(std::memory_order_acquire) >= lane_->capacity) {
        return std::unexpected(MsError::other(std::string(SYNC_SENDER_FULL)));
    }
    lane_->queued.push_back(std::move(message));
    lane_->unread.fetch_add(1, std::memory_order_acq_rel);
    return {};
}

void Writer::release() {
    if (!lane_) return;
    {
        std::lock_guard lock(lane_->mutex);
        lane_->writer_alive = false;
    }
    lane_.reset();
}

std::expected<std::optional<message::Message>, MsError> Reader::receive() {
    if (!lane_) return std::unexpected(MsError::disconnected());
    if (next_ == batch_.size()) {
        if (batch_.capacity() > kept_batch_room) {
            std::vector<message::Message>().swap(batch_);
        } else {
            batch_.clear();
        }
        next_ = 0;
        std::lock_guard lock(lane_->mutex);
        if (lane_->queued.empty()) {
            if (lane_->writer_alive) return std::optional<message::Message>();
            return std::unexpected(MsError::disconnected());
        }
        batch_.swap(lane_->queued);
    }
    std::optional<message::Message> out(std::move(batch_[next_]));
    ++next_;
    lane_->unread.fetch_sub(1, std::memory_order_acq_rel);
    return out;
}

void Reader::release() {
    if (!lane_) return;
    std::vector<message::Message> dropped;
    {
        std::lock_guard lock(lane_->mutex);
        lane_->reader_alive = false;
        dropped.swap(lane_->queued);
    }
    lane_.reset();
    // Destroyed outside the lock, with the unread rest of the batch.
    batch_.clear();
    next_ = 0;
}

}  // namespace detail

std::pair<LocalMessageStream, LocalMessageStream> LocalMessageStream::new_pair(std::size_t capacity) {
    auto a_to_b = std::make_shared<detail::Lane>(capacity);
    auto b_to_a = std::make_shared<detail::Lane>(capacity);
    return {LocalMessageStream(detail::Writer(a_to_b), detail::Reader(b_to_a)),
            LocalMessageStream(detail::Writer(b_to_a), detail::Reader(a_to_b))};
}

BoxedMessageStream LocalMessageStream::accept(connection_listener::BoxedIncoming self) {
    auto* end = static_cast<LocalMessageStream*>(self.release());
    return BoxedMessageStream(end);
}

void LocalMessageStream::reject(connection_listener::BoxedIncoming self, std::string) { self.reset(); }

}  // namespace skarvelons::net::message_stream::local
