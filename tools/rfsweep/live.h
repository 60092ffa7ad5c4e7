// The live view: a small HTTP server (libmicrohttpd) that serves the page and its script from
// the binary and pushes every sweep to the browsers as Server-Sent Events. It serves GET of
// its own paths only, bounds the request size and the number of connections, and never calls
// the sequencer: the sweep thread publishes finished sweeps as JSON text.
#ifndef RFSWEEP_LIVE_H
#define RFSWEEP_LIVE_H

#include <memory>
#include <string>

namespace rfsweep {

class LiveView {
public:
    // Most connections at once (more are closed on accept), most event streams among them
    // (more are answered 503), the largest request head in bytes (more is answered 431).
    static constexpr unsigned kMaxConnections = 16;
    static constexpr int kMaxStreams = 8;
    static constexpr std::size_t kMaxRequestBytes = 16384;

    // Listens on address = [HOST:]PORT (HOST default 127.0.0.1, [::1] for IPv6; PORT 0 picks a
    // free port). Returns null with *error on failure (bad address, port in use).
    static std::unique_ptr<LiveView> start(const std::string &address, std::string *error);
    ~LiveView();
    LiveView(const LiveView &) = delete;
    LiveView &operator=(const LiveView &) = delete;

    // "http://127.0.0.1:8080/".
    std::string url() const;
    // The plan figures and each finished sweep, as JSON objects. Thread-safe.
    void publishPlan(std::string json);
    void publishSweep(std::string json);

    struct Impl;

private:
    explicit LiveView(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Splits [HOST:]PORT. Returns false on a malformed address or a port outside 0 ... 65535.
bool parseServeAddress(const std::string &address, std::string *host, int *port);

}  // namespace rfsweep

#endif
