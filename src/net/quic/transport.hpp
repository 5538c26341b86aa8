#pragma once
// Transport settings per connection mode.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace skarvelons::net::quic {

enum class TransportMode : std::uint8_t { Normal = 0, LongIdle = 1, KeepAlive = 2 };

// How long an outgoing handshake waits for an answer unless its caller
// sets a limit of its own (a player joining should not wait longer).
inline constexpr std::chrono::milliseconds DEFAULT_HANDSHAKE_TIMEOUT{10000};

// The send-ahead limit of a game server's connections (see
// TransportConfig::send_ahead) where nothing else shows that the peer reads
// (a spectator's; a player's connection lifts it, Connection::
// lift_send_ahead). A peer whose windows open at most this wide is never
// held back by it, whenever it returns credit; one that returns credit once
// it has read half of its window (as this library and most others do) may
// open 2 MiB and more. A peer that stops reading is held back once this
// much is sent beyond its reading: as small as that allows, since at a
// quiet game's few KB a second it takes minutes to send.
inline constexpr std::uint64_t SEND_AHEAD_LIMIT = (1u << 20) + (128u << 10);

// What a connection runs with. Flow-control windows and stream limits are
// ours to choose (the library's defaults let nothing flow); congestion
// control stays at the library's default.
struct TransportConfig {
    std::chrono::milliseconds max_idle_timeout{30000};
    std::optional<std::chrono::milliseconds> keep_alive_interval;
    // Receive windows: what the peer may send at first, on the connection
    // and on each stream; each window grows (doubling while the application
    // reads as fast as data comes) up to its ceiling. They start small
    // because a peer sees that we stopped reading only once a window is
    // full: a game's few KB a second fill 128 KiB in seconds, but took
    // minutes to fill the 4 MiB a stream started with before.
    std::uint64_t max_data = 1u << 20;
    std::uint64_t max_stream_data = 128u << 10;
    std::uint64_t max_window = 16u << 20;
    std::uint64_t max_stream_window = 4u << 20;
    // A peer that stops reading is held back (HoldWatch) once its window is
    // full, and the window is the peer's choice: one of many MiB would take
    // a game's few KB a second many minutes to fill. With a limit set, a
    // stream is sent at most this far beyond what the peer has shown it
    // consumed: the credit it has returned less the window it opened with.
    // A peer that opens with at most this much is never cut; one that opens
    // wider must return credit at least every this many bytes it reads, or
    // it stalls once it has read them. None: the peer's window alone.
    std::optional<std::uint64_t> send_ahead;
    std::uint64_t max_streams_bidi = 100;        // peer-opened streams at once
    std::uint64_t max_datagram_frame_size = 65535;
    // An outgoing handshake that gets no answer fails after this (a server
    // endpoint uses its AcceptLimits instead).
    std::chrono::milliseconds handshake_timeout = DEFAULT_HANDSHAKE_TIMEOUT;
    // How long a connection with nothing of its own to send keeps an
    // acknowledgement back for its next packet, as long as fewer than
    // ACK_HOLD_PACKETS packets wait for it (0: acknowledge when the library
    // asks, which is after an eighth of the round trip). Game traffic flows
    // both ways every tick or frame, so the next packet is never far.
    std::chrono::milliseconds ack_hold{0};
};

// Received packets past which an acknowledgement is no longer held.
inline constexpr std::uint32_t ACK_HOLD_PACKETS = 4;

// Idle time-out 30 s for mode 0, 120 s for modes 1 and 2 (any other value is
// taken as 0); keep-alive every 105 s for mode 2 only; acknowledgements held
// up to 20 ms in mode 0 (below the 25 ms the peer is told to expect).
std::shared_ptr<const TransportConfig> transport_config(TransportMode mode);
std::shared_ptr<const TransportConfig> transport_config(std::uint8_t mode);

}  // namespace skarvelons::net::quic
