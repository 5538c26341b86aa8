#pragma once
// Internals of the QUIC engine: the only header that includes ngtcp2 and
// GnuTLS. Used by the QUIC sources alone (engine.cpp, write_scheduler.cpp
// and the endpoint's files, endpoint*.cpp, make every ngtcp2 call).

#include "net/address/source_check.hpp"
#include "net/quic/connection.hpp"
#include "net/quic/detail/event.hpp"
#include "net/quic/detail/read_wait.hpp"
#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/runtime/clock.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <sys/socket.h>

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skarvelons::net::quic {

struct ServerConfig::Impl {
    gnutls_certificate_credentials_t cred = nullptr;
    gnutls_priority_t priority = nullptr;
    ~Impl();
};

struct ClientConfig::Impl {
    gnutls_certificate_credentials_t cred = nullptr;
    gnutls_priority_t priority = nullptr;
    ~Impl();
};

namespace detail {

using Strand = asio::strand<asio::any_io_executor>;

// Stream data lives in fixed chunks: ngtcp2 keeps pointers into sent data
// until it is acknowledged, so a chunk never moves or grows past its capacity.
inline constexpr std::size_t chunk_size = 16384;
// A flush waits while more than this is queued unacknowledged on one stream.
inline constexpr std::uint64_t send_high_water = 1u << 20;
inline constexpr std::size_t datagram_queue_limit = 128;
// Consumed bytes whose flow-control credit is announced without waiting for
// the next packet (well below the receive windows).
inline constexpr std::uint64_t credit_flush = 64u << 10;

struct Conn;
struct EndpointImpl;

// A bounded queue of datagrams that drops its oldest when full. Slots keep
// their buffers when emptied: a steady flow of datagrams allocates nothing.
class DatagramQueue {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::span<const std::uint8_t> front() const { return slots_[head_]; }
    // The oldest datagram, moved out (its slot then has no buffer to reuse).
    std::vector<std::uint8_t> take_front() {
        std::vector<std::uint8_t> out = std::move(slots_[head_]);
        slots_[head_] = {};
        pop_front();
        return out;
    }
    void pop_front() {
        if (++head_ == slots_.size()) head_ = 0;
        --count_;
    }
    void push_back(std::span<const std::uint8_t> data) {
        if (count_ == datagram_queue_limit) pop_front();
        if (count_ == slots_.size()) grow();
        std::size_t at = head_ + count_;
        if (at >= slots_.size()) at -= slots_.size();
        slots_[at].assign(data.begin(), data.end());
        ++count_;
    }
    void clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    void grow() {
        std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_), slots_.end());
        head_ = 0;
        slots_.resize(std::min(datagram_queue_limit, std::max<std::size_t>(4, 2 * slots_.size())));
    }
    std::vector<std::vector<std::uint8_t>> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// How a server connection starts: with the original destination id from a
// verified Retry token, or straight from the client's first Initial.
struct ServerInitial {
    bool retried = false;
    ngtcp2_cid odcid{};
    ngtcp2_duration handshake_timeout = UINT64_MAX;
};

struct StreamState : std::enable_shared_from_this<StreamState> {
    std::int64_t id = -1;
    Conn* conn = nullptr;  // the connection outlives its streams' users
    int priority = 0;

    // Send side: [chunks_base, queued_end) is held, [sent, queued_end) not
    // yet handed to ngtcp2, [acked, ...) not yet acknowledged.
    std::deque<std::vector<std::uint8_t>> chunks;
    std::uint64_t chunks_base = 0;
    std::uint64_t queued_end = 0;
    std::uint64_t sent = 0;
    std::uint64_t acked = 0;
    bool fin_queued = false;
    bool fin_sent = false;
    // When the peer's flow control (or the send-ahead limit) last stopped
    // [sent, queued_end) from going out (now_ns()); 0 while it stops nothing. Shared with the hold
    // watches, which read it from any thread and may outlive the stream.
    const std::shared_ptr<std::atomic<std::uint64_t>> held_since = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool write_closed = false;  // stopped by the peer, reset, or stream gone
    std::uint64_t stop_code = 0;
    bool stopped_by_peer = false;

    // Receive side.
    std::vector<std::uint8_t> rbuf;
    std::size_t rhead = 0;
    bool fin_received = false;
    bool reset_received = false;
    std::uint64_t reset_code = 0;

    bool closed = false;  // ngtcp2 forgot the stream
    bool receiver_dropped = false;

    Event send_ev;  // acks, stop, close
    Event recv_ev;  // data, fin, reset, close

    // Receive callbacks (srecv): the sink that takes this stream's bytes and
    // the half it holds; the sink's next call is already deferred; bytes at
    // the buffer's front whose credit went back before the sink took over.
    std::unique_ptr<StreamSink> sink;
    Receiver sink_half;
    bool sink_due = false;
    std::size_t uncredited = 0;

    bool send_pending() const { return !write_closed && (sent < queued_end || (fin_queued && !fin_sent)); }
    std::size_t readable() const { return rbuf.size() - rhead; }
};

enum class ConnState : std::uint8_t { Handshaking, Open, Closing, Draining, Closed };

// A server's connections from one address block.
struct BlockCount {
    std::size_t connections = 0;
    std::size_t half_open = 0;
    std::size_t requestless = 0;  // standing Fresh, handshakes included
    std::size_t spare = 0;        // not taken on: replaceable at the cap
};

// How far the application has come with a server connection; it only rises.
enum class Standing : std::uint8_t {
    Fresh,      // no request yet (Connection::mark_requested)
    Requested,  // its peer made its request
    TakenOn,    // kept for as long as it lasts (Connection::mark_in_use)
};

struct Conn : std::enable_shared_from_this<Conn> {
    Conn(std::shared_ptr<EndpointImpl> ep, bool server);
    ~Conn();

    std::weak_ptr<EndpointImpl> ep;
    EndpointImpl* epp = nullptr;  // valid while the endpoint lives (strand only)
    // The endpoint's clock (runtime/clock.hpp): every deadline and timestamp
    // of the connection is read from it.
    std::shared_ptr<runtime::clock::Clock> clock;
    std::uint64_t now_ns() const { return clock->now_ns(); }
    Strand strand;
    // The strand as an executor for waits, converted once: each conversion
    // allocates.
    asio::any_io_executor strand_ex;
    bool server = false;
    ngtcp2_conn* conn = nullptr;
    gnutls_session_t session = nullptr;
    ngtcp2_crypto_conn_ref conn_ref{};
    bool verify = false;
    std::shared_ptr<const ServerConfig> server_config;
    std::shared_ptr<const ClientConfig> client_config;
    std::shared_ptr<const TransportConfig> transport;

    sockaddr_storage local_addr{};
    socklen_t local_len = 0;
    sockaddr_storage remote_addr{};
    socklen_t remote_len = 0;

    ConnState state = ConnState::Handshaking;
    bool accepted_queued = false;
    std::map<std::int64_t, std::shared_ptr<StreamState>> streams;
    std::deque<std::shared_ptr<StreamState>> incoming;
    std::int64_t last_served = -1;  // round robin among equal priorities
    DatagramQueue dgrams_in;
    Event accept_ev, open_ev, handshake_ev, closed_ev, dgram_ev;
    // Receive callbacks (srecv): the datagram sink and whether its next call
    // is already deferred.
    std::unique_ptr<DatagramSink> dgram_sink;
    bool dgram_sink_due = false;

    // Thread-shared.
    mutable std::mutex mu;
    std::deque<std::vector<std::uint8_t>> dgrams_out;
    std::optional<CloseReason> reason;
    asio::ip::udp::endpoint remote_ep;
    std::atomic<std::int64_t> rtt_ns{0};
    std::atomic<std::size_t> max_dgram{0};
    std::atomic<bool> write_posted{false};
    std::atomic<bool> write_wanted{false};
    std::atomic<bool> closed_flag{false};
    std::atomic<int> app_refs{0};
    bool close_when_drained = false;
    // The close that waits for the acknowledgements (code 0 and no reason
    // when the application let go of the connection), and when it happens
    // regardless (0: no limit).
    std::uint64_t drained_close_code = 0;
    std::string drained_close_reason;
    std::uint64_t drained_close_by = 0;
    std::uint64_t credit_unsent = 0;
    // Packets received since the last one sent (each sent packet carries
    // the acknowledgement), the time of the first, and until when an
    // acknowledgement-only packet is held back (0: not holding).
    std::uint32_t rx_since_sent = 0;
    std::uint64_t rx_since_sent_at = 0;
    std::uint64_t ack_held_until = 0;
    // The last write ended with the library having nothing left to send
    // (not cut short by pacing or a full socket).
    bool drained = false;
    bool confirmed = false;     // the handshake is confirmed
    bool hold_allowed = false;  // confirmed and written since: holding may start

    std::vector<std::uint8_t> close_pkt;
    std::uint64_t closing_rx = 0;  // packets received while closing
    std::vector<std::string> cids;  // routes registered for this connection
    std::uint64_t expiry_key = UINT64_MAX;  // when the connection wants its timer
    std::uint64_t queued_at = UINT64_MAX;   // its newest entry in the endpoint's expiry heap
    std::uint64_t linger_until = 0;  // closing/draining: removal time
    // A packet came in since the last write that left nothing to send: the
    // write after receipt is still owed (acknowledgements, credit, answers
    // of the handshake). An application that answers at once has paid it.
    bool rx_unanswered = false;
    // Server side: the peer's address block and its counts (empty and null
    // once the connection no longer counts), and whether this connection
    // still counts as a handshake in progress.
    std::string block;
    BlockCount* block_counts = nullptr;
    bool half_open = false;
    // Server side: the order and time of admission, and how far the
    // application has come with it (strand only; the marks of Connection
    // come over to the strand).
    std::uint64_t admitted_seq = 0;
    std::uint64_t admitted_at = 0;
    Standing standing = Standing::Fresh;
    // The send-ahead limit (TransportConfig::send_ahead) does not apply to
    // this connection: the peer's windows alone hold its streams back
    // (Connection::lift_send_ahead; any thread).
    std::atomic<bool> send_ahead_lifted{false};

    // Strand-only engine operations; the writes are write_scheduler.cpp.
    void schedule_write();
    // The write owed after received packets; nothing when a write since
    // then has sent everything (the application's answer carried the ACK).
    void schedule_write_after_receipt();
    void post_write();
    // `force`: the loss timer fired, nothing is held back.
    void write(bool force = false);
    // Whether a write now would only acknowledge, and may wait for the next
    // packet with data (TransportConfig::ack_hold).
    bool hold_ack(std::uint64_t now) const;
    void on_packet(const ngtcp2_path& path, const std::uint8_t* data, std::size_t len);
    void on_expiry();
    void local_close(std::uint64_t code, std::string_view reason, bool application);
    void finish_close(CloseReason why);  // ends everything, notifies waiters
    void remove();                        // drops routes and state
    void update_timer();
    void update_stats();
    void handle_error(int rv);
    void enter_closing(const ngtcp2_connection_close_error& ccerr, CloseReason why);
    void enter_draining();
    void stop_counting_as_requestless();
    void released();  // the application dropped every handle
    // Closes once everything queued on the streams is acknowledged, or at
    // `limit_ns` from now at the latest.
    void close_when_acked(std::uint64_t code, std::string_view text, std::uint64_t limit_ns);
    void post_drained_check();
    bool all_acked() const;
    std::shared_ptr<StreamState> make_stream(std::int64_t id);
    CloseReason current_reason() const;
    std::string tls_failure_detail(std::uint8_t alert);

    // What the public handles ask of the engine (strand only).
    struct Opened {
        std::shared_ptr<StreamState> stream;
        bool blocked = false;  // the peer's stream limit allows no further stream yet
    };
    Opened open_stream();
    // The application consumed `n` bytes of `s`: their flow-control credit goes back.
    void consumed(StreamState& s, std::size_t n);
    // Drops the first `n` readable bytes of `s` and gives their credit back.
    void advance_read(StreamState& s, std::size_t n);
    // Receive callbacks (srecv, sink.cpp): something arrived for the sink,
    // which is called once at the end of the turn; the calls themselves.
    void stream_sink_due(StreamState& s);
    void feed_stream_sink(StreamState& s);
    void datagram_sink_due();
    void feed_datagram_sink();
    // The receiving half was dropped: unread data is discarded and the peer is
    // asked to stop sending.
    void receiver_gone(StreamState& s);

private:
    // `write`'s halves (write_scheduler.cpp): each makes one call of the
    // library into the burst's buffer, for the next queued datagram or for
    // the streams.
    struct WriteBurst;
    enum class Wrote : std::uint8_t {
        Again,    // no packet yet: call again
        Packet,   // a packet of `nwrite` bytes waits in the buffer
        Nothing,  // the library has nothing more to send
        Failed,   // a fatal error, handled
    };
    Wrote write_datagram(WriteBurst& w);
    Wrote write_stream(WriteBurst& w);
};

struct EndpointImpl : std::enable_shared_from_this<EndpointImpl> {
    EndpointImpl(asio::ip::udp::socket sock, Strand s, std::shared_ptr<runtime::clock::Clock> clock);
    ~EndpointImpl();

    Strand strand;
    // The clock of the context the endpoint was made on, and the handle of
    // its watch, which looks at the armed deadline again after an advance.
    std::shared_ptr<runtime::clock::Clock> clock;
    std::shared_ptr<void> clock_watch;
    std::uint64_t now_ns() const { return clock->now_ns(); }
    asio::ip::udp::socket socket;
    // Work of the context the endpoint was made on, until shutdown: its
    // strand runs on the context's endpoint thread (thread.hpp), and a
    // context run until it has no work left runs while the endpoint lives.
    asio::any_io_executor owner_work;
    sockaddr_storage local_addr{};
    socklen_t local_len = 0;
    bool v6 = false;
    bool server = false;

    std::mutex config_mu;
    std::shared_ptr<const ServerConfig> server_config;

    // Looked up by the bytes of each packet's id, without making a string.
    struct CidHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, std::shared_ptr<Conn>, CidHash, std::equal_to<>> routes;
    std::set<std::shared_ptr<Conn>> conns;
    std::deque<std::shared_ptr<Conn>> accept_queue;
    Event accept_ev;
    Event idle_ev;
    std::atomic<std::size_t> conn_count{0};
    std::atomic<bool> closed{false};
    std::uint64_t close_code = 0;
    std::string close_reason;
    bool shut = false;

    asio::steady_timer timer;
    // A min-heap of connection deadlines. A connection's deadline moves on
    // every packet, mostly later: that only changes its `expiry_key`, and
    // when its entry comes up early it goes back in at the later time. Only
    // a deadline earlier than its entry adds one (the old one is then stale
    // and skipped). No tree nodes, no allocation once the heap has grown.
    struct Expiry {
        std::uint64_t at;
        std::weak_ptr<Conn> conn;
    };
    std::vector<Expiry> expiries;
    void push_expiry(Conn& c, std::uint64_t at);
    std::uint64_t armed = UINT64_MAX;
    bool in_timer = false;  // on_timer arms once at its end

    // A server's packets wait in one batch until the end of the strand's
    // current turn (or a full batch) and leave in one sendmmsg: a tick's
    // updates to every player cost a few system calls instead of one each.
    struct TxBatch {
        static constexpr std::size_t capacity = 64;
        static constexpr std::size_t bytes = 128u << 10;
        std::vector<std::uint8_t> data = std::vector<std::uint8_t>(bytes);
        std::array<mmsghdr, capacity> msgs{};
        std::array<iovec, capacity> iov{};
        std::array<sockaddr_storage, capacity> addrs{};
        std::size_t count = 0;
        std::size_t used = 0;
    };
    std::unique_ptr<TxBatch> tx = std::make_unique<TxBatch>();
    bool flush_posted = false;

    bool send_blocked = false;
    std::vector<std::pair<std::vector<std::uint8_t>, sockaddr_storage>> blocked_packets;
    std::vector<std::weak_ptr<Conn>> blocked_conns;

    std::vector<Conn*> dirty;
    std::vector<Conn*> dirty_taken;

    // Server admission (see AcceptLimits).
    AcceptLimits limits;
    std::array<std::uint8_t, 32> token_secret{};
    std::size_t half_open = 0;
    std::atomic<std::size_t> half_open_count{0};
    // Element addresses stay put while the element lives: connections keep
    // a pointer to their own block's counts.
    std::unordered_map<std::string, BlockCount> blocks;
    std::size_t accepted = 0;  // connections counted in `blocks`
    // How many blocks hold each number of connections not taken on
    // (`spare_blocks[n]`, n >= 1), and the largest such number: at the cap
    // most Initials come from blocks that no block holds two more than, and
    // are refused without a look at any connection.
    std::vector<std::size_t> spare_blocks;
    std::size_t max_spare = 0;
    void add_spare(BlockCount& counts);
    void drop_spare(BlockCount& counts);
    std::uint64_t admissions = 0;  // connections admitted so far
    std::size_t new_in_batch = 0;
    bool gathering = false;  // the next read waits `gather_for` first
    // Bucket of handshakes with unproven peers: refilled per second.
    double unproven_tokens = -1;  // full at the first Initial
    std::uint64_t unproven_at = 0;

    void start();
    // Non-blocking, ICMP errors queued, Don't Fragment, a server's larger buffer.
    void configure_socket();
    // Each datagram's interface, and whether it came as IPv4 (a server
    // checks its source by them); set before the endpoint starts, as
    // datagrams queued before come without.
    void report_arrivals();
    // A server reads no datagram whose source names this machine or no
    // single host (net::address::acceptable_source): these are its
    // addresses, read at start and again when older than `host_refresh`
    // (interfaces come and go; the check is by the endpoint's clock).
    static constexpr std::chrono::seconds host_refresh{10};
    net::address::HostAddresses host;
    std::uint64_t host_read_at = 0;
    void refresh_host(bool force = false);
    void receive();
    ReadWait<EndpointImpl> read_wait;
    static void on_readable(std::shared_ptr<EndpointImpl> self, std::error_code ec);
    void receive_later();
    // Drains the socket, then waits for it again (or reads on).
    void read_turn();
    // Reads one bounded batch.
    struct Drained {
        bool more = false;  // the socket may hold more
        bool read = false;  // a datagram was read
    };
    Drained drain_socket();
    // The socket's error queue: an ICMP port unreachable fails the
    // handshakes to that address at once.
    void read_errors();
    // A send reported an ICMP error: the error queue is read soon.
    void errors_seen();
    bool errors_pending = false;
    void refused(const sockaddr_storage& addr);
    void handshake_done(Conn& c);
    // Stops counting `c` against the connection caps (it is ending).
    void release_admission(Conn& c);
    // The application's marks (Connection::mark_requested, mark_in_use).
    void raise_standing(Conn& c, Standing to);
    // At the cap on connections: the connection a newcomer from `block`
    // (holding `spare` connections not taken on) may replace, by the rules
    // of AcceptLimits::MAX_CONNECTIONS; none when there is none.
    std::shared_ptr<Conn> replaceable(std::size_t spare, std::uint64_t now) const;
    // accept_initial's phases, in order. Each that returns nothing (or
    // false) has dropped, refused or retried the Initial already.
    std::shared_ptr<const ServerConfig> current_server_config();
    std::optional<ServerInitial> check_token(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from,
                                             socklen_t fromlen);
    struct Room {
        std::shared_ptr<Conn> replaced;  // to close for the new one, if any
    };
    std::optional<Room> make_room(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from, socklen_t fromlen,
                                  const BlockCount& counts);
    bool pace_handshake(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from, socklen_t fromlen,
                        const BlockCount& counts, bool retried);
    void replace(Conn& old);
    std::shared_ptr<Conn> admit(std::shared_ptr<const ServerConfig> config, const ngtcp2_pkt_hd& hd,
                                const ServerInitial& initial, const sockaddr_storage& from, socklen_t fromlen,
                                const std::string& block);
    void send_retry(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from, socklen_t fromlen);
    void refuse_initial(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from, socklen_t fromlen, std::uint64_t code,
                        std::string_view reason);
    // Stateless answers are dropped, not queued, when the socket is full.
    void send_stateless(const std::uint8_t* data, std::size_t len, const sockaddr_storage& to, socklen_t tolen);
    void route(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from, socklen_t fromlen);
    void accept_initial(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from, socklen_t fromlen);
    // Hands a packet from `from` to its connection, on the endpoint's path.
    void deliver(Conn& c, const std::uint8_t* data, std::size_t len, const sockaddr_storage& from, socklen_t fromlen);
    void stateless_close(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from, socklen_t fromlen);
    // Sends one packet now; false when the socket would block (the packet is
    // kept and sent when writable).
    bool send_packet(const std::uint8_t* data, std::size_t len, const sockaddr* to, socklen_t tolen);
    // Sends the batch now; what the socket does not take waits for it to
    // become writable.
    void flush_sends();
    void wait_writable();
    void set_expiry(Conn& c, std::uint64_t at);
    void arm_timer();
    void on_timer();
    // Runs `on_timer` now if a deadline has passed that the timer has not
    // taken yet, as after the process was stopped: reads and writes call it
    // first, so that they never come before what fell due earlier (a packet
    // read or sent after the idle time-out must not revive the connection).
    void take_due_timers();
    // After each advance of the clock the armed deadline may have come
    // nearer or passed: the timer is armed again.
    void watch_clock();
    void add_route(const std::string& cid, const std::shared_ptr<Conn>& c);
    void remove_conn(Conn& c);
    void close_all(std::uint64_t code, const std::string& reason);
    void shutdown();
    // At the end of the endpoint's thread (which is joined): drops every
    // operation still waiting on the endpoint, its connections and streams.
    void drop_waiters();
    std::expected<std::shared_ptr<Conn>, std::string> start_client(const asio::ip::udp::endpoint& remote,
                                                                   std::shared_ptr<const ClientConfig> config,
                                                                   const std::string& server_name);
};

// A new connection's library and TLS state (engine.cpp): outgoing, or
// answering a client's first Initial.
std::expected<void, std::string> init_client(Conn& c, const ngtcp2_cid& dcid, const ngtcp2_cid& scid,
                                             const std::string& server_name);
std::expected<void, std::string> init_server(Conn& c, const ngtcp2_pkt_hd& hd, const ngtcp2_cid& scid,
                                             const ServerInitial& initial);

std::string cid_key(const std::uint8_t* data, std::size_t len);
inline std::string cid_key(const ngtcp2_cid& cid) { return cid_key(cid.data, cid.datalen); }

}  // namespace detail
}  // namespace skarvelons::net::quic
