// The endpoint: what ties its socket (endpoint_socket.cpp), admission
// (endpoint_admission.cpp) and timers (endpoint_timers.cpp) together:
// routing by connection id, the connections' registry, accept queue, close,
// shut-down, outgoing connections, wait for idle, the endpoint thread.
#include "net/quic/detail/endpoint_common.hpp"
#include "net/quic/detail/engine.hpp"
#include "net/quic/detail/on_strand.hpp"
#include "net/quic/detail/thread.hpp"
#include "net/quic/detail/turn.hpp"

#include "net/socket/udp.hpp"

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <asio/execution/context.hpp>
#include <asio/query.hpp>

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace skarvelons::net::quic {

namespace detail {

// Registers a Mark on the thread's own context that points back here, so that `of` can tell an
// executor of this context apart from a user's executor.
EndpointThread::EndpointThread(asio::execution_context& owner) : asio::execution_context::service(owner) {
    asio::make_service<Mark>(context_).thread = this;
    // Tasks spawned on the endpoints' executors read the owner's time.
    runtime::clock::Clock::share(context_, runtime::clock::Clock::of(owner));
}

// Starts the thread on the first call, under the mutex. Later calls find `thread_` joinable and
// return the same executor. Once `down_` is set, no thread is started, and the executor returned
// belongs to a stopped context. The work guard keeps `run` from returning while no handler is
// queued.
asio::any_io_executor EndpointThread::executor() {
    std::lock_guard lock(mutex_);
    if (!down_ && !thread_.joinable()) {
        guard_.emplace(context_.get_executor());
        thread_ = std::thread([this] {
            (void)pthread_setname_np(pthread_self(), "quic");
            context_.run();
        });
    }
    return context_.get_executor();
}

// Maps any executor to the endpoint thread of its execution context, creating the service on first
// use.
EndpointThread& EndpointThread::of(const asio::any_io_executor& ex) {
    asio::execution_context& owner = asio::query(ex, asio::execution::context);
    // Already an endpoint thread's context (an endpoint made from a
    // connection's task): no thread of a thread.
    if (asio::has_service<Mark>(owner)) return *asio::use_service<Mark>(owner).thread;
    return asio::use_service<EndpointThread>(owner);
}

// Holds weak pointers only, so registering never keeps an endpoint alive. Expired entries are
// pruned on each add, so the list grows only with live endpoints.
void EndpointThread::add(const std::shared_ptr<EndpointImpl>& endpoint) {
    std::lock_guard lock(mutex_);
    std::erase_if(endpoints_, [](const auto& e) { return e.expired(); });
    endpoints_.push_back(endpoint);
}

// Runs from `shutdown` when the owner context shuts down. Resetting the guard and stopping the
// context under the lock means a concurrent `executor()` either starts no thread or has already
// started the one joined below.
void EndpointThread::stop() {
    {
        std::lock_guard lock(mutex_);
        down_ = true;  // no thread starts after this, so `thread_` stays as it is
        guard_.reset();
        context_.stop();
    }
    // Joined without the lock: the thread may itself be asking for the executor.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Order matters: stop the thread, then destroy the context's pending handlers, then wake nothing
// but drop the waiters that no handler will ever resume.
void EndpointThread::shutdown() {
    stop();
    // Pending work (tasks on the endpoints' strands) is dropped now, while
    // every context is still whole; so are the operations waiting on an
    // endpoint that was never shut down (its shut-down was still queued):
    // their frames hold the endpoint, which holds them.
    context_.shutdown();
    // The list is taken out under the lock and walked without it, so whatever the destructors in
    // `drop_waiters` do never runs with `mutex_` held.
    std::vector<std::weak_ptr<EndpointImpl>> endpoints;
    {
        std::lock_guard lock(mutex_);
        endpoints.swap(endpoints_);
    }
    for (auto& weak : endpoints) {
        if (auto e = weak.lock()) e->drop_waiters();
    }
}

// The timer is bound to the strand, so its handlers run serialized with all other endpoint work.
EndpointImpl::EndpointImpl(asio::ip::udp::socket sock, Strand s, std::shared_ptr<runtime::clock::Clock> c)
    : strand(std::move(s)), clock(std::move(c)), socket(std::move(sock)), timer(strand) {
    // The local address is kept as a raw sockaddr so that `deliver` can point each packet's ngtcp2
    // path at it without converting per datagram.
    auto local = socket.local_endpoint();
    std::memcpy(&local_addr, local.data(), local.size());
    local_len = static_cast<socklen_t>(local.size());
    // Remembers the socket's family; `start_client` maps remote addresses to match it.
    v6 = local.address().is_v6();
}

EndpointImpl::~EndpointImpl() = default;

// Posted onto the strand by `Endpoint::server` and `Endpoint::client`, so it runs after the caller
// has set `server`, `limits` and `server_config`.
void EndpointImpl::start() {
    // The key of this endpoint's Retry tokens.
    (void)gnutls_rnd(GNUTLS_RND_KEY, token_secret.data(), token_secret.size());
    configure_socket();
    if (server) refresh_host(true);
    receive();
}

// Dispatches one received datagram. A known destination id goes to its connection. An unknown one
// is dropped by a client endpoint; on a server it is answered with a stateless close after
// `close_all`, or else goes to admission.
void EndpointImpl::route(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from,
                         socklen_t fromlen) {
    // ngtcp2 asserts on an empty buffer (it aborts the process): an empty
    // datagram, which anybody can send, never reaches it.
    if (len == 0) return;
    ngtcp2_version_cid vc;
    // Short headers carry no id length, so the length of the ids this endpoint issues (`scid_len`)
    // is passed to decode them.
    int rv = ngtcp2_pkt_decode_version_cid(&vc, data, len, scid_len);
    if (rv != 0) return;  // undecodable, or a version we do not speak
    auto it = routes.find(std::string_view(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen));
    if (it != routes.end()) {
        // The copied pointer keeps the connection alive through `deliver`, even if its route entry
        // is erased meanwhile.
        auto c = it->second;
        deliver(*c, data, len, from, fromlen);
        // `dirty` holds raw pointers with no duplicates. Only live connections are added, and
        // `remove_conn` erases a connection from it, so it never points at a removed one.
        if (c->state == ConnState::Open || c->state == ConnState::Handshaking) {
            if (std::find(dirty.begin(), dirty.end(), c.get()) == dirty.end()) dirty.push_back(c.get());
        }
        return;
    }
    // Version 0 marks a Version Negotiation packet, which never opens a connection.
    if (!server || vc.version == 0) return;
    if (closed) stateless_close(data, len, from, fromlen);
    else accept_initial(data, len, from, fromlen);
}

// The path points into `local_addr` and `from` and is only valid for the duration of `on_packet`.
// ngtcp2's path struct takes non-const pointers, hence the cast.
void EndpointImpl::deliver(Conn& c, const std::uint8_t* data, std::size_t len, const sockaddr_storage& from,
                           socklen_t fromlen) {
    ngtcp2_path path{};
    path.local.addr = reinterpret_cast<sockaddr*>(&local_addr);
    path.local.addrlen = local_len;
    path.remote.addr = const_cast<sockaddr*>(reinterpret_cast<const sockaddr*>(&from));
    path.remote.addrlen = fromlen;
    c.on_packet(path, data, len);
}

// Overwrites any entry already under the same id.
void EndpointImpl::add_route(const std::string& cid, const std::shared_ptr<Conn>& c) { routes[cid] = c; }

// Undoes everything a connection holds in the endpoint: routes, admission counts, queues and the
// registry.
void EndpointImpl::remove_conn(Conn& c) {
    for (const auto& key : c.cids) {
        auto it = routes.find(key);
        // Only entries that still point at this connection are erased, so an id that now routes to
        // another connection is left alone.
        if (it != routes.end() && it->second.get() == &c) routes.erase(it);
    }
    c.cids.clear();
    release_admission(c);
    c.expiry_key = UINT64_MAX;  // its heap entry, if any, finds nothing due
    std::erase_if(accept_queue, [&](const auto& p) { return p.get() == &c; });
    std::erase_if(dirty, [&](Conn* p) { return p == &c; });
    // Found by its key, not by a walk over every connection: removals come
    // by the hundred a second when a crowd's connections end. One that no
    // pointer owns any more is in none.
    if (auto self = c.weak_from_this().lock()) conns.erase(self);
    // `conn_count` is a copy of the size that `connection_count` reads from outside the strand.
    conn_count = conns.size();
    // Wakes `wait_idle_op` when the last connection goes.
    if (conns.empty()) idle_ev.notify_all();
}

// A second call returns at once. After the first, `route` answers unknown Initials with a close
// carrying `close_code` and `close_reason`.
void EndpointImpl::close_all(std::uint64_t code, const std::string& reason) {
    if (closed) return;
    closed = true;
    close_code = code;
    close_reason = reason;
    // Wakes pending accepts, so that once the queue is drained they see `closed` and return empty.
    accept_ev.notify_all();
    // Iterates a copy, so the loop stays valid even if `local_close` changes `conns`.
    auto all = std::vector<std::shared_ptr<Conn>>(conns.begin(), conns.end());
    for (auto& c : all) c->local_close(code, reason, true);
}

// Locals are destroyed in reverse order of declaration: `dropped` first, then the stream sinks,
// then the datagram sinks. This order is what makes the sinks go last.
void EndpointImpl::drop_waiters() {
    // Receive sinks hold their halves (and so their connections): dropped
    // with the waiters, last.
    std::vector<std::unique_ptr<DatagramSink>> datagram_sinks;
    std::vector<std::pair<std::unique_ptr<StreamSink>, Receiver>> stream_sinks;
    auto take_sink = [&stream_sinks](StreamState& s) {
        if (s.sink) stream_sinks.emplace_back(std::move(s.sink), std::move(s.sink_half));
    };
    std::vector<Event::Waiter> dropped;
    auto take = [&dropped](Event& ev) {
        for (auto& w : ev.take_waiters()) dropped.push_back(std::move(w));
    };
    take(accept_ev);
    take(idle_ev);
    for (const auto& c : conns) {
        // Every event a coroutine may be parked on for this connection.
        for (Event* ev : {&c->accept_ev, &c->open_ev, &c->handshake_ev, &c->closed_ev, &c->dgram_ev}) take(*ev);
        if (c->dgram_sink) datagram_sinks.push_back(std::move(c->dgram_sink));
        for (auto& [id, s] : c->streams) {
            take(s->send_ev);
            take(s->recv_ev);
            take_sink(*s);
        }
        // Streams not yet accepted carry their own events and sinks, just as the open ones in
        // `streams` do.
        for (auto& s : c->incoming) {
            take(s->send_ev);
            take(s->recv_ev);
            take_sink(*s);
        }
    }
    // Destroyed here, after every list was emptied: a frame's end may drop
    // the last hold on a stream or connection.
}

// Reached through the last `Handle`'s destructor, on the strand. `self` holds the endpoint until
// return, whatever the removals release.
void EndpointImpl::shutdown() {
    if (shut) return;
    auto self = shared_from_this();
    // Set first, so `start_client` fails and `route` admits nothing while connections are torn
    // down.
    closed = true;
    auto all = std::vector<std::shared_ptr<Conn>>(conns.begin(), conns.end());
    for (auto& c : all) {
        // Each connection is closed and removed at once, with no draining period.
        c->local_close(0, "", true);
        c->remove();
    }
    // Must come before `socket.close`, or the close packets just written would never leave.
    flush_sends();  // the closes just written
    // Makes any further call a no-op.
    shut = true;
    routes.clear();
    accept_queue.clear();
    expiries.clear();
    dirty.clear();
    blocked_conns.clear();
    blocked_packets.clear();
    std::error_code ec;
    timer.cancel();
    socket.close(ec);
    accept_ev.notify_all();
    idle_ev.notify_all();
    // Releases the outstanding-work claim taken in `make_impl`, so the owner's context can run out
    // of work now that the endpoint is gone.
    owner_work = asio::any_io_executor();
}

// Validates the address and name, normalizes the address to the socket's family, registers the
// connection and sends its first flight.
std::expected<std::shared_ptr<Conn>, std::string> EndpointImpl::start_client(
    const asio::ip::udp::endpoint& remote_in, std::shared_ptr<const ClientConfig> config,
    const std::string& server_name) {
    if (closed) return std::unexpected(std::string("endpoint closed"));
    if (!config) return std::unexpected(std::string("no client configuration"));
    asio::ip::udp::endpoint remote = remote_in;
    // On an IPv6 socket an IPv4 peer is reached through its v4-mapped IPv6 form.
    if (v6 && remote.address().is_v4())
        remote = asio::ip::udp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, remote.address().to_v4()),
                                         remote.port());
    // An IPv4 socket can only reach v4-mapped IPv6 addresses, which are turned back into plain
    // IPv4. Any other IPv6 address is refused.
    if (!v6 && remote.address().is_v6()) {
        if (!remote.address().to_v6().is_v4_mapped()) return std::unexpected(std::string("invalid remote address"));
        remote = asio::ip::udp::endpoint(asio::ip::make_address_v4(asio::ip::v4_mapped, remote.address().to_v6()),
                                         remote.port());
    }
    // Checked after mapping, so a v4-mapped unspecified address is refused too.
    if (remote.port() == 0 || remote.address().is_unspecified())
        return std::unexpected(std::string("invalid remote address"));
    if (server_name.empty() || server_name.find('\0') != std::string::npos)
        return std::unexpected(std::string("invalid server name: \"" + server_name + "\""));
    auto c = std::make_shared<Conn>(shared_from_this(), false);
    c->client_config = config;
    // The aliasing constructor shares ownership of `config`, so the transport settings live as
    // long as either pointer does.
    c->transport = std::shared_ptr<const TransportConfig>(config, &config->transport());
    std::memcpy(&c->local_addr, &local_addr, local_len);
    c->local_len = local_len;
    std::memcpy(&c->remote_addr, remote.data(), remote.size());
    c->remote_len = static_cast<socklen_t>(remote.size());
    {
        // `remote_ep` is the only field here written under the connection's mutex.
        std::lock_guard lock(c->mu);
        c->remote_ep = remote;
    }
    ngtcp2_cid dcid, scid;
    // Only the client's own id is routed; the server's replies carry it as their destination.
    random_cid(dcid, 18);
    random_cid(scid, scid_len);
    const std::string own = cid_key(scid);
    c->cids.push_back(own);
    add_route(own, c);
    conns.insert(c);
    conn_count = conns.size();
    if (auto r = init_client(*c, dcid, scid, server_name); !r) {
        c->remove();
        return std::unexpected(r.error());
    }
    // Sends the first Initial. That can already close the connection, which is checked next.
    c->write();
    if (c->closed_flag) return std::unexpected(c->current_reason().to_string());
    return c;
}

}  // namespace detail

// ---- public API ----

namespace {

using detail::on_strand;

// Yields false when the wait ends with an error instead of a notification. `redirect_error` turns
// that error into a value rather than an exception.
asio::awaitable<bool> wait(detail::Event& ev, const detail::Strand& strand) {
    std::error_code ec;
    co_await ev.async_wait(asio::any_io_executor(strand), asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

// Moves the caller's socket onto a new strand on the endpoint thread by handing over its file
// descriptor.
std::expected<std::shared_ptr<detail::EndpointImpl>, std::string> make_impl(asio::ip::udp::socket socket) {
    std::error_code ec;
    // Read before `release`, because the protocol is needed to adopt the descriptor again.
    auto local = socket.local_endpoint(ec);
    if (ec) return std::unexpected(ec.message());
    const asio::any_io_executor owner = socket.get_executor();
    auto& thread = detail::EndpointThread::of(owner);
    auto strand = asio::make_strand(thread.executor());
    int fd = socket.release(ec);
    if (ec) return std::unexpected(ec.message());
    asio::ip::udp::socket sock{asio::any_io_executor(strand)};
    sock.assign(local.protocol(), fd, ec);
    // After `release`, no socket owns the descriptor, so it is closed by hand when the new socket
    // cannot adopt it.
    if (ec) {
        ::close(fd);
        return std::unexpected(ec.message());
    }
    auto impl = std::make_shared<detail::EndpointImpl>(std::move(sock), strand, runtime::clock::Clock::of(owner));
    // Counts the endpoint as outstanding work of the owner's context until `shutdown` resets
    // `owner_work`.
    impl->owner_work = asio::prefer(owner, asio::execution::outstanding_work.tracked);
    impl->watch_clock();
    // Registered so that the owner context's shutdown can drop this endpoint's waiters.
    thread.add(impl);
    return impl;
}

}  // namespace

// Shared by every copy of an `Endpoint`; the last one destroyed shuts the endpoint down on its
// strand.
struct Endpoint::Handle {
    Handle(std::shared_ptr<detail::EndpointImpl> i, asio::ip::udp::endpoint l) : impl(std::move(i)), local(l) {}
    Handle(const Handle&) = delete;
    std::shared_ptr<detail::EndpointImpl> impl;
    asio::ip::udp::endpoint local;
    ~Handle() {
        if (!impl) return;
        // The strand is copied first because the capture below moves `impl` out, and reading
        // `impl->strand` in the same call would be unsequenced with that move.
        auto strand = impl->strand;
        detail::Turn::later(strand, [i = std::move(impl)] { i->shutdown(); });
    }
};

// Precondition: the endpoint was not default-constructed, since `handle_` is dereferenced
// unchecked.
detail::EndpointImpl& Endpoint::impl() const { return *handle_->impl; }

std::expected<Endpoint, std::string> Endpoint::server(asio::ip::udp::socket socket,
                                                      std::shared_ptr<const ServerConfig> config,
                                                      AcceptLimits limits) {
    auto impl = make_impl(std::move(socket));
    if (!impl) return std::unexpected("cannot create QUIC server endpoint: " + impl.error());
    (*impl)->server = true;
    (*impl)->report_arrivals();
    (*impl)->limits = limits;
    (*impl)->server_config = std::move(config);
    Endpoint e;
    // The local address is cached in the handle, so `local_address` never touches the socket from
    // another thread.
    e.handle_ = std::make_shared<Handle>(*impl, (*impl)->socket.local_endpoint());
    asio::post((*impl)->strand, [i = *impl] { i->start(); });
    return e;
}

std::expected<Endpoint, std::string> Endpoint::client(asio::ip::udp::socket socket) {
    auto impl = make_impl(std::move(socket));
    if (!impl) return std::unexpected("cannot create QUIC endpoint: " + impl.error());
    Endpoint e;
    e.handle_ = std::make_shared<Handle>(*impl, (*impl)->socket.local_endpoint());
    asio::post((*impl)->strand, [i = *impl] { i->start(); });
    return e;
}

std::expected<Endpoint, std::string> client_endpoint(const asio::any_io_executor& executor) {
    // Binds the IPv6 wildcard address on an ephemeral port.
    auto socket = net::socket::udp::create(executor, asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0));
    if (!socket) return std::unexpected("cannot create QUIC endpoint: " + socket.error().message());
    return Endpoint::client(std::move(*socket));
}

asio::any_io_executor Endpoint::executor() const { return impl().strand; }
asio::ip::udp::endpoint Endpoint::local_address() const { return handle_->local; }

void Endpoint::set_server_config(std::shared_ptr<const ServerConfig> config) const {
    // `accept_initial` reads the configuration on the strand through `current_server_config` while
    // this runs on any thread, so both sides take `config_mu`.
    std::lock_guard lock(impl().config_mu);
    impl().server_config = std::move(config);
}

// Runs on the strand. It drains the accept queue first, skipping connections already closed, so
// connections queued before a close are still handed out. It returns empty once the endpoint is
// closed and the queue is empty, or when the wait is cut short.
asio::awaitable<std::optional<Connection>> accept_op(std::shared_ptr<detail::EndpointImpl> impl) {
        for (;;) {
            while (!impl->accept_queue.empty()) {
                auto c = std::move(impl->accept_queue.front());
                impl->accept_queue.pop_front();
                if (!c->closed_flag) co_return Connection(std::move(c));
            }
            if (impl->closed) co_return std::nullopt;
            const bool woken = co_await wait(impl->accept_ev, impl->strand);
            if (!woken) co_return std::nullopt;
        }
}

asio::awaitable<std::optional<Connection>> Endpoint::accept() const {
    co_return co_await on_strand(handle_->impl->strand, accept_op(handle_->impl));
}

// Each outcome maps to a `ConnectError` kind: a refused start to Start, a cancelled wait to
// Aborted, and a close during the handshake to Handshake.
asio::awaitable<std::expected<Connection, ConnectError>> connect_op(std::shared_ptr<detail::EndpointImpl> impl,
                                                                    asio::ip::udp::endpoint remote,
                                                                    std::shared_ptr<const ClientConfig> config,
                                                                    std::string server_name) {
    {
        auto c = impl->start_client(remote, config, server_name);
        if (!c) co_return std::unexpected(ConnectError{ConnectError::Kind::Start, c.error(), std::nullopt});
        auto conn = *c;
        // A wake-up only means something changed, so the state and `closed_flag` are read again on
        // every turn.
        while (conn->state == detail::ConnState::Handshaking && !conn->closed_flag) {
            const bool woken = co_await wait(conn->handshake_ev, impl->strand);
            if (!woken) {
                // Abandoned: the half-open connection goes away at once.
                conn->local_close(0, "", true);
                co_return std::unexpected(ConnectError{ConnectError::Kind::Aborted, "connection attempt aborted",
                                                       std::nullopt});
            }
        }
        if (conn->closed_flag) {
            auto why = conn->current_reason();
            co_return std::unexpected(ConnectError{ConnectError::Kind::Handshake, why.to_string(), why});
        }
        co_return Connection(conn);
    }
}

asio::awaitable<std::expected<Connection, ConnectError>> Endpoint::connect(asio::ip::udp::endpoint remote,
                                                                          std::shared_ptr<const ClientConfig> config,
                                                                          std::string server_name) const {
    co_return co_await on_strand(handle_->impl->strand,
                                 connect_op(handle_->impl, remote, std::move(config), std::move(server_name)));
}

void Endpoint::close(std::uint64_t code, std::string_view reason) const {
    // The reason is copied into a string because the view may not outlive the call. The work is
    // posted to the strand, where `close_all` ignores repeats.
    detail::Turn::later(impl().strand, [i = handle_->impl, code, r = std::string(reason)] { i->close_all(code, r); });
}

bool Endpoint::is_closed() const { return impl().closed; }

std::size_t Endpoint::connection_count() const { return impl().conn_count; }

std::size_t Endpoint::half_open_count() const { return impl().half_open_count; }

// Returns true at once with no connections. Otherwise a timer armed for `bound` marks `expired`
// and wakes the loop. Example: with `bound` at 500 ms and the last connection gone at 200 ms,
// `remove_conn` wakes the loop, which sees `conns` empty, cancels the timer and returns true. With
// one still open at 500 ms, the loop returns false.
asio::awaitable<bool> wait_idle_op(std::shared_ptr<detail::EndpointImpl> impl, std::chrono::milliseconds bound) {
    {
        if (impl->conns.empty()) co_return true;
        auto timer = std::make_shared<asio::steady_timer>(impl->strand, bound);
        // Shared with the timer handler, so the handler never reaches into the coroutine frame.
        auto expired = std::make_shared<bool>(false);
        timer->async_wait([impl, expired](std::error_code ec) {
            if (ec) return;
            *expired = true;
            impl->idle_ev.notify_all();
        });
        for (;;) {
            if (impl->conns.empty()) break;
            if (*expired) co_return false;
            const bool woken = co_await wait(impl->idle_ev, impl->strand);
            // When the waiters are dropped, the result is whether the endpoint happened to be idle
            // at that moment.
            if (!woken) co_return impl->conns.empty();
        }
        timer->cancel();
        co_return true;
    }
}

asio::awaitable<bool> Endpoint::wait_idle(std::chrono::milliseconds bound) const {
    co_return co_await on_strand(handle_->impl->strand, wait_idle_op(handle_->impl, bound));
}

}  // namespace skarvelons::net::quic
