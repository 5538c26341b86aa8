/*
 * Implements both ends of an in-process stream pair, with one shared Lane for each direction.
 * `Writer::send` appends under the lane's mutex and raises the unread count, refusing when the
 * reader is gone or the count has reached capacity. `Reader::receive` swaps the whole queue into
 * its own batch once the batch is used up, then hands out messages one at a time without the lock.
 * Each end's `release` marks its side dead under the lock, so the other end sees the
 * disconnection. `new_pair` crosses two lanes so each stream writes to the lane the other reads.
 */
#include "net/message_stream/local/local.hpp"

namespace skarvelons::net::message_stream::local {

namespace detail {

namespace {
// A reader's batch keeps its room for the next one, but not the room of a
// burst.
constexpr std::size_t kept_batch_room = 1024;
}  // namespace

std::expected<void, wire::MsError> Writer::send(wire::message::Message message) {
    if (!lane_) return std::unexpected(wire::MsError::disconnected());
    std::lock_guard lock(lane_->mutex);
    if (!lane_->reader_alive) return std::unexpected(wire::MsError::disconnected());
    // `unread` includes the rest of the reader's batch, so messages taken out of the lane but not
    // yet read still count against capacity.
    if (lane_->unread.load(std::memory_order_acquire) >= lane_->capacity) {
        return std::unexpected(wire::MsError::other(std::string(wire::message_stream::SYNC_SENDER_FULL)));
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

std::expected<std::optional<wire::message::Message>, wire::MsError> Reader::receive() {
    if (!lane_) return std::unexpected(wire::MsError::disconnected());
    if (next_ == batch_.size()) {
        // Example: after a burst of 5000 messages the batch's room exceeds 1024 and its storage is
        // freed; ordinary batches keep their room.
        if (batch_.capacity() > kept_batch_room) {
            std::vector<wire::message::Message>().swap(batch_);
        } else {
            batch_.clear();
        }
        next_ = 0;
        std::lock_guard lock(lane_->mutex);
        if (lane_->queued.empty()) {
            // An empty queue with a live writer means nothing yet and is not an error; the
            // writer's going is reported only after everything it queued has been read.
            if (lane_->writer_alive) return std::optional<wire::message::Message>();
            return std::unexpected(wire::MsError::disconnected());
        }
        // The swap gives the lane the old, now empty batch vector, so its storage is reused for
        // the next queue.
        batch_.swap(lane_->queued);
    }
    std::optional<wire::message::Message> out(std::move(batch_[next_]));
    ++next_;
    // Lowered without the lock; the writer reads the count under the lock before each append.
    lane_->unread.fetch_sub(1, std::memory_order_acq_rel);
    return out;
}

void Reader::release() {
    if (!lane_) return;
    std::vector<wire::message::Message> dropped;
    {
        std::lock_guard lock(lane_->mutex);
        lane_->reader_alive = false;
        // The queue is moved out so its messages are destroyed after the lock is released.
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

wire::BoxedMessageStream LocalMessageStream::accept(wire::connection_listener::BoxedIncoming self) {
    // Ownership passes from the incoming box to the stream box; the object is the same one.
    auto* end = static_cast<LocalMessageStream*>(self.release());
    return wire::BoxedMessageStream(end);
}

void LocalMessageStream::reject(wire::connection_listener::BoxedIncoming self, std::string) { self.reset(); }

}  // namespace skarvelons::net::message_stream::local
