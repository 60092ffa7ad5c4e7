// The live view's HTTP server.
#include "live.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "web_assets.h"

namespace rfsweep {

namespace {

using Steady = std::chrono::steady_clock;
using Text = std::shared_ptr<const std::string>;

// An idle connection is closed after this; event streams send a comment more often.
constexpr unsigned kIdleSeconds = 30;
// Far below kIdleSeconds, so a stream with nothing to send still writes about 15 times within one
// idle period and isn't closed. Each such write also gives the server a chance to notice that the
// browser has gone.
constexpr auto kKeepAlive = std::chrono::seconds(2);
// Browsers get at most this many sweeps a second; the ones between are skipped.
constexpr auto kMinInterval = std::chrono::milliseconds(50);
constexpr int kListenBacklog = 32;

// Swallows the daemon's log messages, which would otherwise mix with the tool's own lines on
// stderr.
void quiet(void *, const char *, va_list) {}

}  // namespace

// State shared by the publishing thread and the connection threads. The mutex guards stopping,
// streams, both texts and both versions; host, port and v6 are set in start() before the daemon
// runs and then stay as they are.
struct LiveView::Impl {
    MHD_Daemon *daemon = nullptr;
    std::string host;
    int port = 0;
    bool v6 = false;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    int streams = 0;
    // The texts are immutable once published. A reader copies the pointer under the lock and uses
    // the text after releasing it, while a publisher swaps in a new one.
    Text plan, sweep;
    // Zero means nothing published. A new Stream also starts at zero, so a browser that joins at
    // version 7 gets the latest plan and sweep at once.
    unsigned long planVersion = 0, sweepVersion = 0;

    // The flag and the wake-up come first, because MHD_stop_daemon waits for the connection
    // threads and one may be asleep in refill(). The lock must be released before that call:
    // freeStream() takes the same mutex while the daemon shuts down, and holding it here would
    // deadlock.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (daemon)
            MHD_stop_daemon(daemon);
        daemon = nullptr;
    }
};

namespace {

// One browser's event stream. Its connection's thread uses it without a lock; impl is borrowed and
// must outlive it, which stop() ensures by ending the daemon before Impl is destroyed.
struct Stream {
    LiveView::Impl *impl = nullptr;
    unsigned long planSeen = 0, sweepSeen = 0;
    // Starts at the clock's epoch, so the first sweep isn't held back by kMinInterval.
    Steady::time_point lastSweep;
    std::string pending;
    // Bytes of pending already handed over; when it reaches pending.size(), readStream() asks
    // refill() for more.
    std::size_t offset = 0;
};

// With persistent set, the response points straight at data, which must then outlive it: right for
// literals and built-in assets. Otherwise the bytes are copied, as a published text may be
// replaced before it is sent.
MHD_Result reply(MHD_Connection *c, unsigned status, const char *type, const void *data,
                 std::size_t size, bool persistent)
{
    MHD_Response *r = MHD_create_response_from_buffer(size, const_cast<void *>(data),
                                                      persistent ? MHD_RESPMEM_PERSISTENT
                                                                 : MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    // The page may load scripts and open its event stream from this server alone; inline scripts
    // are refused by the browser too.
    MHD_add_response_header(r, "Content-Security-Policy", "default-src 'self'");
    // HTTP requires a 405 answer to name the methods that are allowed.
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET");
    const MHD_Result q = MHD_queue_response(c, status, r);
    // Drops this function's reference. A queued response holds its own, so it lives until it has
    // been sent.
    MHD_destroy_response(r);
    return q;
}

// The text isn't copied, so pass string literals or other storage that lasts.
MHD_Result replyText(MHD_Connection *c, unsigned status, const char *text)
{
    return reply(c, status, "text/plain; charset=utf-8", text, std::strlen(text), true);
}

// Fills the stream's pending text with what the browser has not seen, waiting up to the
// keep-alive interval. Returns false when the server stops.
bool refill(Stream &s)
{
    LiveView::Impl &impl = *s.impl;
    std::unique_lock<std::mutex> lock(impl.mutex);
    // Fixed once per call, so wake-ups that bring nothing to send don't push the keep-alive back.
    const Steady::time_point deadline = Steady::now() + kKeepAlive;
    for (;;) {
        if (impl.stopping)
            return false;
        const Steady::time_point now = Steady::now();
        // Versions are compared, not counted off: a stream that saw sweep 4 when sweep 7 is
        // current gets 7 alone, so a slow browser never builds up a queue.
        const bool newPlan = impl.plan && impl.planVersion != s.planSeen;
        const bool newSweep = impl.sweep && impl.sweepVersion != s.sweepSeen;
        const Steady::time_point sweepDue = s.lastSweep + kMinInterval;
        if (newPlan || (newSweep && now >= sweepDue)) {
            s.pending.clear();
            s.offset = 0;
            if (newPlan) {
                // A blank line ends an event and a newline ends its data field, so the published
                // JSON must be a single line. The plan goes ahead of a sweep sent in the same
                // text, letting the page have the figures first.
                s.pending += "event: plan\ndata: " + *impl.plan + "\n\n";
                s.planSeen = impl.planVersion;
            }
            if (newSweep && now >= sweepDue) {
                s.pending += "event: sweep\ndata: " + *impl.sweep + "\n\n";
                s.sweepSeen = impl.sweepVersion;
                s.lastSweep = now;
            }
            return true;
        }
        if (now >= deadline) {
            // A line that begins with a colon is a comment in Server-Sent Events, which browsers
            // ignore.
            s.pending = ": keep-alive\n\n";
            s.offset = 0;
            return true;
        }
        // Releases the mutex while asleep. A sweep that came too early shortens the wait: sent at
        // 0 ms, with a new one at 10 ms, the thread sleeps until 50 ms and then sends whichever
        // sweep is the latest. Spurious wake-ups just go round the loop.
        impl.changed.wait_until(lock, newSweep ? std::min(deadline, sweepDue) : deadline);
    }
}

// The daemon calls this for each piece of the body. Text longer than the buffer goes out over
// several calls: 10000 bytes with max 4096 give 4096, 4096 and 1808. It may block in refill(),
// which is acceptable because each connection has its own thread.
ssize_t readStream(void *cls, uint64_t, char *buf, size_t max)
{
    Stream &s = *static_cast<Stream *>(cls);
    if (s.offset >= s.pending.size() && !refill(s))
        return MHD_CONTENT_READER_END_OF_STREAM;
    // At least one byte is left here, since refill() returns true with non-empty text.
    const std::size_t n = std::min(max, s.pending.size() - s.offset);
    std::copy_n(s.pending.data() + s.offset, n, buf);
    s.offset += n;
    return static_cast<ssize_t>(n);
}

// Called by the daemon when the response is destroyed, however the connection ended, and by
// events() if no response could be made. It gives back the slot that events() took.
void freeStream(void *cls)
{
    Stream *s = static_cast<Stream *>(cls);
    {
        std::lock_guard<std::mutex> lock(s->impl->mutex);
        --s->impl->streams;
    }
    delete s;
}

MHD_Result events(LiveView::Impl *impl, MHD_Connection *c)
{
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->streams >= LiveView::kMaxStreams)
            return replyText(c, MHD_HTTP_SERVICE_UNAVAILABLE, "too many event streams\n");
        // Counted under the same lock as the check, so two browsers arriving together can't both
        // take the last slot.
        ++impl->streams;
    }
    Stream *s = new Stream;
    s->impl = impl;
    // Tells the browser to reconnect 2000 ms after a lost connection. Being non-empty, it also
    // lets the first read return without waiting for a sweep.
    s->pending = "retry: 2000\n\n";
    MHD_Response *r =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &readStream, s, &freeStream);
    // Without a response the daemon never took over s, so it is freed here. From then on the
    // response owns it: even if queueing fails, MHD_destroy_response leads to freeStream().
    if (!r) {
        freeStream(s);
        return MHD_NO;
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result q = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return q;
}

// Null text means nothing has been published yet, answered with 503 so that a client can try again
// later.
MHD_Result latest(LiveView::Impl *impl, MHD_Connection *c, bool plan)
{
    Text t;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        t = plan ? impl->plan : impl->sweep;
    }
    if (!t)
        return replyText(c, MHD_HTTP_SERVICE_UNAVAILABLE, "no sweep yet\n");
    return reply(c, MHD_HTTP_OK, "application/json", t->data(), t->size(), false);
}

// The daemon calls this at least once per request, with *state null the first time. That first
// call queues the answer; later ones just discard body bytes.
MHD_Result handle(void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
                  const char *, size_t *uploadSize, void **state)
{
    // Its address serves as a non-null mark for *state; the value is never read.
    static int seen = 0;
    LiveView::Impl *impl = static_cast<LiveView::Impl *>(cls);
    if (*state != nullptr) {
        // A body after the head: none is accepted, and the answer is already queued.
        *uploadSize = 0;
        return MHD_YES;
    }
    *state = &seen;
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
        return replyText(c, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n");
    // A body is announced by either header, so both are checked before any of it is read. An
    // explicit length of 0 is let through.
    const char *length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Length");
    if (MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Transfer-Encoding") ||
        (length && std::strcmp(length, "0") != 0))
        return replyText(c, MHD_HTTP_CONTENT_TOO_LARGE, "no request body is accepted\n");
    const std::string path = url;
    if (path == "/events")
        return events(impl, c);
    if (path == "/sweep.json" || path == "/plan.json")
        return latest(impl, c, path == "/plan.json");
    // The path is a lookup key, and a name that isn't found falls through to 404.
    if (const WebAsset *a = findWebAsset(path == "/" ? "/index.html" : path))
        return reply(c, MHD_HTTP_OK, a->type, a->data, a->size, true);
    return replyText(c, MHD_HTTP_NOT_FOUND, "not found\n");
}

}  // namespace

// "8080" keeps the default host, as does ":8080"; "[::1]:80" gives "::1" and 80. On false the
// outputs are left untouched.
bool parseServeAddress(const std::string &address, std::string *host, int *port)
{
    std::string h = "127.0.0.1", p = address;
    if (!address.empty() && address[0] == '[') {
        const size_t close = address.find("]:");
        if (close == std::string::npos)
            return false;
        // For "[::1]:80" the bracket closes at index 4, so three characters from index 1 are the
        // host.
        h = address.substr(1, close - 1);
        p = address.substr(close + 2);
    } else if (const size_t colon = address.rfind(':'); colon != std::string::npos) {
        if (address.find(':') != colon)
            return false;  // an IPv6 address needs brackets
        if (colon > 0)
            h = address.substr(0, colon);
        p = address.substr(colon + 1);
    }
    // At most five digits keeps std::stoi within range: 99999 is the largest value it can see, and
    // the check below refuses what lies above 65535.
    if (h.empty() || p.empty() || p.size() > 5 ||
        p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int v = std::stoi(p);
    if (v > 65535)
        return false;
    *host = h;
    *port = v;
    return true;
}

LiveView::LiveView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LiveView::~LiveView() { impl_->stop(); }

std::unique_ptr<LiveView> LiveView::start(const std::string &address, std::string *error)
{
    std::string host;
    int port = 0;
    if (!parseServeAddress(address, &host, &port)) {
        *error = "bad --serve address '" + address + "' ([HOST:]PORT, [::1]:PORT for IPv6)";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is already a number, so no service name is looked up.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string portText = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), portText.c_str(), &hints, &found); rc != 0) {
        *error = "cannot serve on " + host + ": " + gai_strerror(rc);
        return nullptr;
    }
    // Takes the first address found. The copy shares ai_addr with the list, so bind() must come
    // before freeaddrinfo(); afterwards just the family is read.
    const addrinfo a = *found;
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
    int one = 1;
    // SO_REUSEADDR lets the tool restart on a port whose old connections are still in TIME_WAIT.
    // The chain stops at the first failure, leaving its errno for the message.
    const bool bound =
        fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
        ::bind(fd, a.ai_addr, a.ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0;
    // Saved at once, because freeaddrinfo() and close() may change errno.
    const int err = errno;
    freeaddrinfo(found);
    if (!bound) {
        if (fd >= 0)
            ::close(fd);
        *error = "cannot serve on " + host + ":" + portText + ": " +
                 (err == EADDRINUSE ? std::string("the port is in use") : std::strerror(err));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->host = host;
    impl->v6 = a.ai_family == AF_INET6;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // Reads back the bound port, so that PORT 0 yields the one the system picked.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        impl->port =
            ntohs(a.ai_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                                          : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
    // A thread per connection is needed because readStream() blocks while it waits for a sweep.
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                           MHD_USE_POLL | MHD_USE_ERROR_LOG | (impl->v6 ? MHD_USE_IPv6 : 0);
    // The daemon gets the already bound socket, so the port argument 0 is unused. It keeps a raw
    // pointer to Impl, which stays valid when the unique_ptr moves into the LiveView.
    impl->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &handle, impl.get(),
                                    MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
                                    kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                                    MHD_OPTION_CONNECTION_MEMORY_LIMIT, kMaxRequestBytes,
                                    MHD_OPTION_EXTERNAL_LOGGER, &quiet, nullptr, MHD_OPTION_END);
    if (!impl->daemon) {
        ::close(fd);
        *error = "cannot serve on " + host + ":" + portText + ": the HTTP server did not start";
        return nullptr;
    }
    return std::unique_ptr<LiveView>(new LiveView(std::move(impl)));
}

std::string LiveView::url() const
{
    const std::string h = impl_->v6 ? "[" + impl_->host + "]" : impl_->host;
    return "http://" + h + ":" + std::to_string(impl_->port) + "/";
}

void LiveView::publishPlan(std::string json)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->plan = std::make_shared<const std::string>(std::move(json));
        ++impl_->planVersion;
    }
    // Notified after the lock is released, so woken streams don't run straight into a held mutex.
    impl_->changed.notify_all();
}

// Replaces the previous sweep whether or not a browser has read it, so the sweep thread never
// waits for a slow one.
void LiveView::publishSweep(std::string json)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->sweep = std::make_shared<const std::string>(std::move(json));
        ++impl_->sweepVersion;
    }
    impl_->changed.notify_all();
}

}  // namespace rfsweep
