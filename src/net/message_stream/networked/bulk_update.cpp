/*
 * Converts between a BulkUpdate message and its datagram form: an 8-byte little-endian first step,
 * then fixed-size runs of a count, a little-endian 16-bit direction and the input-state bits.
 * `parse_bulk_update` checks the length and every run's count and direction before building the
 * message. `build_bulk_datagram` keeps as many of the newest runs as fit in `max_size` and moves
 * the first step forward past the runs it leaves out.
 */
#include "net/message_stream/networked/bulk_update.hpp"

#include "world/player/direction.hpp"

namespace skarvelons::net::message_stream::networked {

std::expected<wire::message::BulkUpdate, std::string> parse_bulk_update(std::span<const std::uint8_t> d) {
    if (d.size() < BULK_HEADER_LEN) return std::unexpected(std::string("too little data"));
    // The whole size, header included, is checked against the run length.
    if (d.size() % BULK_RUN_LEN != 0) return std::unexpected(std::string("incomplete update received"));
    // A header with no runs is rejected even though its length is valid.
    if (d.size() == BULK_HEADER_LEN) return std::unexpected(std::string("no updates provided"));

    wire::message::BulkUpdate out;
    // Little-endian: byte i supplies bits 8·i to 8·i+7.
    for (std::size_t i = 0; i < 8; ++i) out.first_step |= std::uint64_t{d[i]} << (8 * i);
    const std::size_t n = (d.size() - BULK_HEADER_LEN) / BULK_RUN_LEN;
    out.runs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* run = d.data() + BULK_HEADER_LEN + BULK_RUN_LEN * i;
        const std::uint8_t count = run[0];
        const auto dir = static_cast<std::uint16_t>(run[1] | (run[2] << 8));
        // A run must cover at least one step.
        if (count == 0) return std::unexpected(std::string("update count of zero"));
        if (dir >= world::player::direction::STEPS) {
            return std::unexpected(std::string(world::player::direction::INVALID_DIRECTION));
        }
        wire::message::InputRun r;
        r.update.dir = world::player::direction::Direction(dir);
        r.update.input_state = world::player::input_state::InputState(run[3]);
        r.count = count;
        out.runs.push_back(r);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> build_bulk_datagram(const wire::message::BulkUpdate& update,
                                                             std::size_t max_size) {
    if (max_size < BULK_HEADER_LEN) return std::nullopt;
    // Example: `max_size` of the header plus three runs and one spare byte gives room for 3 runs;
    // the spare byte is unused.
    const std::size_t capacity = (max_size - BULK_HEADER_LEN) / BULK_RUN_LEN;
    const std::size_t n = std::min(capacity, update.runs.size());
    // No room for a single run, or no runs at all, gives no datagram.
    if (n == 0) return std::nullopt;

    // The oldest runs give way; the first step follows the first run sent.
    const std::size_t skip = update.runs.size() - n;
    std::uint64_t first = update.first_step;
    for (std::size_t i = 0; i < skip; ++i) first += update.runs[i].count;

    std::vector<std::uint8_t> out;
    out.reserve(BULK_HEADER_LEN + BULK_RUN_LEN * n);
    for (std::size_t i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(first >> (8 * i)));
    for (std::size_t i = skip; i < update.runs.size(); ++i) {
        const auto& r = update.runs[i];
        out.push_back(r.count);
        out.push_back(static_cast<std::uint8_t>(r.update.dir.value));
        out.push_back(static_cast<std::uint8_t>(r.update.dir.value >> 8));
        out.push_back(r.update.input_state.bits);
    }
    return out;
}

}  // namespace skarvelons::net::message_stream::networked
