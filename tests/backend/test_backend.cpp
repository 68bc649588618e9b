/*
 * Runs an HTTP server on its own threads that records requests and answers them from a route table
 * which the test can change while it runs. An accepted connection gets its own thread, which feeds
 * requests through ConnectionStream into the library and from there to Impl::serve. That method
 * logs the request and picks a route under the lock, runs a handler outside it, then waits out a
 * delay and either drops the connection or fills in the response. Impl::mutex guards the routes,
 * log, connection list and stop flag that server threads and the test share. The constructor
 * returns once the server accepts connections, and the destructor stops it and joins its threads.
 */
#include "tests/backend/test_backend.h"

#include <QtTest/qtestsystem.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace norix {

namespace {

// The read and write limits apply to one wait on the socket, not to a whole request or answer. The
// keep-alive limit is how long an idle connection may wait for its next request.
constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveMs = 5000;
constexpr std::size_t kRequestsPerConnection = 1000;

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns "+" into a space and "%XX" into one byte, so "a%20b+c" becomes "a b c". A "%" without two
// hex digits after it, as in "50%" or "%zz", is kept as it stands instead of being rejected.
std::string decodeQueryPart(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
                   hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits at "&" and at the first "=" before decoding, so an encoded "%26" or "%3D" stays part of
// its key or value. "a=1&&b" gives "a" with "1" and "b" with an empty value; the empty item
// between is skipped.
QueryMap parseQuery(const std::string& raw) {
    QueryMap out;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find('&', start);
        if (end == std::string::npos) end = raw.size();
        const std::string item = raw.substr(start, end - start);
        if (!item.empty()) {
            const std::size_t eq = item.find('=');
            if (eq == std::string::npos)
                out.emplace(decodeQueryPart(item), std::string());
            else
                out.emplace(decodeQueryPart(item.substr(0, eq)),
                            decodeQueryPart(item.substr(eq + 1)));
        }
        // The last item ends at raw.size(), so start becomes one more than the size and the loop
        // ends.
        start = end + 1;
    }
    return out;
}

// Routes are registered without the prefix: "/api/products" becomes "/products". The slash in the
// test keeps a path such as "/apiary" from being cut.
std::string relativeToApi(const std::string& path) {
    if (path == "/api") return "/";
    if (path.rfind("/api/", 0) == 0) return path.substr(4);
    return path;
}

bool underApi(const std::string& path) {
    return path == "/api" || path.rfind("/api/", 0) == 0;
}

// "/products/*" matches everything below "/products/"; anything else matches itself.
bool isPattern(const std::string& route) {
    return route.size() >= 2 && route.compare(route.size() - 2, 2, "/*") == 0;
}

bool routeMatches(const std::string& route, const std::string& path) {
    if (!isPattern(route)) return route == path;
    const std::string prefix = route.substr(0, route.size() - 1);  // keeps the "/"
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Waits for the socket to be ready; true also on hang-up or error, so the
// following read or write sees the end.
bool waitFor(int sock, short events, int timeoutMs) {
    pollfd p{sock, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        // A signal is not an answer, so the wait starts again, with the full timeout. A timeout
        // gives 0 and so false.
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

// Leaves ip and port untouched when the socket call fails, for example because the peer has
// already gone. An address that is neither IPv4 nor IPv6 gives an empty ip and leaves the port as
// it was.
void addressOf(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

bool hasHeader(const std::vector<std::pair<std::string, std::string>>& headers,
               const std::string& name) {
    const auto same = [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    };
    // With both ends given, std::equal also compares lengths, so a name that is just the start of
    // another does not match.
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
        return std::equal(h.first.begin(), h.first.end(), name.begin(), name.end(), same);
    });
}

// The types the library itself would compress.
bool compressible(const std::string& type) {
    return (type.rfind("text/", 0) == 0 && type != "text/event-stream") ||
           type == "application/json" || type == "application/javascript" ||
           type == "application/xml" || type == "application/xhtml+xml" || type == "image/svg+xml";
}

// One accepted connection. The handler thread that serves it knows it through
// `tCurrent`, which is how an answer can ask for the connection to be dropped.
struct Connection {
    int sock = -1;
    // Bytes already taken from the socket; those from pos on are still unread. The buffer belongs
    // to the connection and not to the stream, because a new stream is made for each request and
    // bytes of the next request may already have arrived with this one.
    std::string buffer;
    std::size_t pos = 0;
    // Set by serve() to end the connection unanswered; the stream then refuses writes and the
    // connection loop ends.
    bool drop = false;

    bool buffered() const { return pos < buffer.size(); }
};

// Points to a local variable of process_and_close_socket, so it is set just while that
// connection's loop runs on this thread and is null otherwise.
thread_local Connection* tCurrent = nullptr;

// Our own socket stream so that we decide when a connection ends: sends never
// raise SIGPIPE, a dropped answer writes nothing, and stopping the server can
// shut every socket down instead of waiting out keep-alive times.
class ConnectionStream final : public httplib::Stream {
  public:
    explicit ConnectionStream(Connection& c) : c_(c) {}

    bool is_readable() const override {
        // Buffered bytes have left the socket, so poll() would not report them; without the first
        // test a request that is already here could wait for the timeout.
        return c_.buffered() || waitFor(c_.sock, POLLIN, kReadTimeoutMs);
    }
    bool is_writable() const override {
        return !c_.drop && waitFor(c_.sock, POLLOUT, kWriteTimeoutMs);
    }

    ssize_t read(char* ptr, size_t size) override {
        // The socket is read again once the buffer is used up. If 500 bytes arrive and the caller
        // asks for 100, it gets 100 and pos moves to 100; the next four such calls are served from
        // memory.
        if (!c_.buffered()) {
            if (!waitFor(c_.sock, POLLIN, kReadTimeoutMs)) return -1;
            c_.buffer.resize(16384);
            ssize_t n;
            do {
                n = ::recv(c_.sock, c_.buffer.data(), c_.buffer.size(), 0);
            } while (n < 0 && errno == EINTR);
            c_.pos = 0;
            // 0 means the client closed its side and a negative value is an error. The buffer is
            // emptied first, since it was sized for receiving and would otherwise look like 16384
            // unread bytes.
            if (n <= 0) {
                c_.buffer.clear();
                return n;
            }
            c_.buffer.resize(static_cast<std::size_t>(n));
        }
        const std::size_t n = std::min(size, c_.buffer.size() - c_.pos);
        std::memcpy(ptr, c_.buffer.data() + c_.pos, n);
        c_.pos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        // The library still tries to send a response after serve() returns; failing here is what
        // keeps a dropped answer off the wire.
        if (c_.drop) return -1;
        if (!waitFor(c_.sock, POLLOUT, kWriteTimeoutMs)) return -1;
        ssize_t n;
        do {
            n = ::send(c_.sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        // May be less than size when the socket takes just part of the data; the caller has to
        // send the rest.
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(c_.sock, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(c_.sock, false, ip, port);
    }
    socket_t socket() const override { return c_.sock; }

  private:
    Connection& c_;
};

// A thread per connection: a pool would leave a new connection waiting
// behind idle keep-alive ones.
class ThreadPerConnection final : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        // Joining ended threads on each new connection keeps the list from growing through a long
        // run.
        reapFinished();
        // The flag is shared because a Worker can move when the vector grows or shrinks, while its
        // thread still needs a fixed place to write to. It is set after fn() returns, so a join
        // that follows it waits for little more than the thread's exit.
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([fn = std::move(fn), done] {
                                fn();
                                done->store(true);
                            }),
                            done});
    }
    // Blocks until every connection thread has ended. The list is swapped out first so that the
    // joins happen without the lock. Impl::stop() shuts the sockets and wakes delayed answers
    // beforehand, or this would wait for their timeouts.
    void shutdown() override {
        std::vector<Worker> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(threads_);
        }
        for (auto& w : all) w.thread.join();
    }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinished() {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::mutex mutex_;
    std::vector<Worker> threads_;
};

}  // namespace

// Makes header names that differ just in case the same key: neither of "Content-Type" and
// "content-type" is less than the other.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

Answer Answer::json(int status, const Json& body) {
    Answer a;
    a.status = status;
    a.body = body.dump();
    return a;
}

Answer Answer::text(int status, std::string body, std::string contentType) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = std::move(contentType);
    return a;
}

Answer Answer::dropped(int delayMs) {
    Answer a;
    a.dropConnection = true;
    a.delayMs = delayMs;
    return a;
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    return headers.count(name) > 0;
}

std::string RecordedRequest::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::hasQuery(const std::string& key) const {
    return query.count(key) > 0;
}

std::string RecordedRequest::queryValue(const std::string& key) const {
    const auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

// Parses without exceptions: a body that is not valid JSON, an empty one included, gives a
// discarded value, which the caller can test with is_discarded().
Json RecordedRequest::json() const {
    return Json::parse(body, nullptr, false);
}

struct TestBackend::Impl {
    // Replaces the library's own connection loop with process_and_close_socket, so that
    // connections can be tracked, dropped and shut down from outside.
    class Server final : public httplib::Server {
      public:
        explicit Server(Impl& owner) : owner_(owner) {
            new_task_queue = [] { return new ThreadPerConnection; };
        }

      private:
        bool process_and_close_socket(socket_t sock) override;
        Impl& owner_;
    };

    // Holds either fixed answers or a handler; pick() looks at the handler first. next counts the
    // requests answered from the list and may run past its end.
    struct Route {
        std::vector<Answer> answers;
        std::size_t next = 0;
        RouteHandler handler;
    };

    Server server{*this};
    std::thread listener;
    std::atomic<bool> listenEnded{false};
    std::string host;
    int port = 0;

    mutable std::mutex mutex;  // routes, log, connections, stopping
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, Route> routes;
    // Handlers running now, so their owner can wait for them before it goes.
    int running = 0;
    std::condition_variable idle;
    std::vector<RecordedRequest> log;
    std::set<Connection*> connections;

    // Returns false once stopping is set. The check and the insert share the lock with stop(), so
    // a connection is either in the set when stop() shuts the sockets or is turned away here; none
    // can slip in between.
    bool track(Connection* c) {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        connections.insert(c);
        return true;
    }
    void untrack(Connection* c) {
        std::lock_guard lock(mutex);
        connections.erase(c);
    }

    // Picks the answer, or the handler, for a request; under the lock.
    bool pick(const std::string& method, const std::string& path, Answer& out,
              RouteHandler& handler) {
        Route* best = nullptr;
        std::size_t bestLength = 0;
        for (auto& [key, route] : routes) {
            if (key.first != method || !routeMatches(key.second, path)) continue;
            if (!isPattern(key.second)) {
                best = &route;
                break;
            }
            if (!best || key.second.size() > bestLength) {
                best = &route;
                bestLength = key.second.size();
            }
        }
        if (!best) return false;
        if (best->handler) {
            // A copy, so the handler can run after the lock is released even if its route is
            // replaced or removed meanwhile.
            handler = best->handler;
            return true;
        }
        if (best->answers.empty()) return false;
        // The last answer repeats once the list is used up: with three answers, five requests get
        // indexes 0, 1, 2, 2 and 2.
        out = best->answers[std::min(best->next, best->answers.size() - 1)];
        ++best->next;
        return true;
    }

    // Serves the methods other than POST, for which the library has already read the body and
    // collected any form parts.
    void serve(const httplib::Request& req, httplib::Response& res) {
        std::vector<UploadedPart> parts;
        for (const auto& [name, file] : req.files)
            parts.push_back({file.name, file.filename, file.content_type, file.content});
        serve(req, res, req.body, std::move(parts));
    }

    // POST bodies are read here as they stream in, so the parts of a
    // multipart form keep the order in which the client sent them (the
    // library's own map of parts sorts them by name).
    void serveReading(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& content) {
        std::string body;
        std::vector<UploadedPart> parts;
        if (req.is_multipart_form_data()) {
            // The first callback opens a part and the second adds data to the latest one, since a
            // part's content can arrive in several pieces. The recorded body stays empty for a
            // multipart form; its content is in the parts.
            content(
                [&parts](const httplib::MultipartFormData& header) {
                    parts.push_back({header.name, header.filename, header.content_type, {}});
                    return true;
                },
                [&parts](const char* data, std::size_t length) {
                    if (!parts.empty()) parts.back().content.append(data, length);
                    return true;
                });
        } else {
            content([&body](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
        }
        serve(req, res, body, std::move(parts));
    }

    void serve(const httplib::Request& req, httplib::Response& res, const std::string& body,
               std::vector<UploadedPart> parts) {
        RecordedRequest r;
        // Routes are stored under upper-case methods, so the request has to match that form.
        r.method = upper(req.method);
        r.path = relativeToApi(req.path);
        r.target = req.target;
        const auto q = req.target.find('?');
        if (q != std::string::npos) r.rawQuery = req.target.substr(q + 1);
        r.query = parseQuery(r.rawQuery);
        for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
        r.body = body;
        r.parts = std::move(parts);

        // Stays in place when the path lies outside "/api" or when pick() finds no route or no
        // answers.
        Answer a = Answer::json(404, Json{{"message", "Not found"}});
        RouteHandler handler;
        {
            std::lock_guard lock(mutex);
            // Logged before anything is answered, so a test can see a request whose handler is
            // still running or whose answer is delayed or dropped. Requests that end in 404 are
            // logged too.
            log.push_back(r);
            if (underApi(req.path)) pick(r.method, r.path, a, handler);
            // Counted under the same lock as the pick. Otherwise clearRoutesAndWait() could run
            // between the two, find nothing running and return just before this handler starts.
            if (handler) ++running;
        }
        if (handler) {
            // The handler runs without the lock, so it may call back into the backend and other
            // requests go on meanwhile. An exception becomes a 500 answer, which also makes sure
            // that the count below is taken back.
            try {
                a = handler(r);
            } catch (const std::exception& e) {
                a = Answer::json(500, Json{{"message", e.what()}});
            } catch (...) {
                a = Answer::json(500, Json{{"message", "Server error"}});
            }
            {
                std::lock_guard lock(mutex);
                --running;
            }
            idle.notify_all();
        }
        // The wait gives up the lock and ends early when the server stops, so a long delay does
        // not hold up stop(). The handler is no longer counted as running here, so
        // clearRoutesAndWait() does not wait for delays.
        if (a.delayMs > 0) {
            std::unique_lock lock(mutex);
            stopped.wait_for(lock, std::chrono::milliseconds(a.delayMs),
                             [this] { return stopping; });
        }
        if (a.dropConnection && tCurrent) {
            tCurrent->drop = true;
            return;
        }
        res.status = a.status;
        for (const auto& [k, v] : a.headers) res.set_header(k, v);
        if (a.trickleMs > 0 && !a.body.empty()) {
            // The provider runs after serve() has returned, when the local answer is gone, so it
            // shares ownership of the bytes.
            auto bytes = std::make_shared<std::string>(a.body);
            const auto pause = std::chrono::milliseconds(a.trickleMs);
            // The full length is announced at once, then each call waits and sends a single byte
            // at the given offset. A body of 10 bytes with a pause of 20 ms takes at least 200 ms.
            // Returning false on stop breaks the answer off.
            res.set_content_provider(
                bytes->size(), a.contentType,
                [this, bytes, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    {
                        std::unique_lock lock(mutex);
                        if (stopped.wait_for(lock, pause, [this] { return stopping; }))
                            return false;
                    }
                    return sink.write(bytes->data() + offset, 1);
                });
            return;
        }
        if (a.body.empty()) {
            res.set_content(a.body, a.contentType.c_str());
            return;
        }
        // A client that accepts it gets a text answer compressed, as from a
        // real back-end (Qt reads some answers, such as a redirect without a
        // target, only when they come compressed), but with gzip: the
        // library's own choice, Brotli at its slowest setting, took ~0.4 s for
        // a page of 200 products. Sent by a provider, the body goes out as it
        // stands, so a test can also send one it encoded itself under its own
        // "Content-Encoding".
        auto bytes = std::make_shared<std::string>(std::move(a.body));
        if (!hasHeader(a.headers, "Content-Encoding") && compressible(a.contentType) &&
            req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
            std::string packed;
            httplib::detail::gzip_compressor gzip;
            // The true marks this as the last piece, so the compressor also writes the end of the
            // gzip data.
            const bool packedWhole = gzip.compress(bytes->data(), bytes->size(), true,
                                                   [&packed](const char* data, std::size_t n) {
                                                       packed.append(data, n);
                                                       return true;
                                                   });
            // The header goes with the swap: if packing fails, the plain body is sent and must not
            // be labelled as gzip.
            if (packedWhole) {
                bytes->swap(packed);
                res.set_header("Content-Encoding", "gzip");
            }
        }
        res.set_content_provider(
            bytes->size(), a.contentType,
            [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(bytes->data() + offset, length);
            });
    }

    // Binds on the caller's thread and accepts on another, so the port is known and a failure to
    // bind can be thrown from the constructor. Handlers and socket options are set before binding,
    // as the options apply to the listening socket.
    void start(const Options& options) {
        host = options.host;
        const httplib::Server::Handler h = [this](const httplib::Request& req,
                                                  httplib::Response& res) { serve(req, res); };
        const httplib::Server::HandlerWithContentReader reading =
            [this](const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& content) { serveReading(req, res, content); };
        server.Get(".*", h);
        server.Post(".*", reading);
        server.Put(".*", h);
        server.Patch(".*", h);
        server.Delete(".*", h);
        server.Options(".*", h);
        // The library's default also sets SO_REUSEPORT, which would let a
        // second server share a port that is already taken.
        server.set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        // An answer goes out as headers and body in two writes; without this
        // the body waits for the client's delayed acknowledgement (~40 ms).
        server.set_tcp_nodelay(true);

        // Port 0 lets the system choose a free one. Both branches leave a value that is not
        // positive on failure, which the check below turns into an exception before a thread
        // exists that would need joining.
        if (options.port == 0) {
            port = server.bind_to_any_port(host);
        } else {
            port = server.bind_to_port(host, options.port) ? options.port : -1;
        }
        if (port <= 0)
            throw std::runtime_error("test back-end: cannot listen on " + host + ":" +
                                     std::to_string(options.port));
        listener = std::thread([this] {
            server.listen_after_bind();
            listenEnded = true;
        });
        // stop() before the accept loop runs would be lost and leave it running.
        while (!server.is_running() && !listenEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The order matters. The flag is set first so that no new connection is tracked, then the
    // sockets are shut to wake threads blocked in poll(), then delayed and trickling answers are
    // woken. After that the accept loop can end and the join does not wait out timeouts.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            // Holding the lock keeps these pointers valid, because a connection must pass
            // untrack() before its object goes. The sockets are just shut down here; their own
            // threads close them.
            for (Connection* c : connections) ::shutdown(c->sock, SHUT_RDWR);
        }
        stopped.notify_all();
        server.stop();
        if (listener.joinable()) listener.join();
    }
};

// Serves one connection from first request to close on its own thread. The loop ends when the
// client is idle too long or closes, a request fails, an answer is dropped, the request limit is
// reached or the server stops. The socket is closed here in all these cases, also when track()
// refuses it.
bool TestBackend::Impl::Server::process_and_close_socket(socket_t sock) {
    Connection conn;
    conn.sock = sock;
    if (owner_.track(&conn)) {
        tCurrent = &conn;
        for (std::size_t served = 0; served < kRequestsPerConnection; ++served) {
            // A following request may already be in the buffer, where poll() on the socket would
            // not see it.
            if (!conn.buffered() && !waitFor(sock, POLLIN, kKeepAliveMs)) break;
            ConnectionStream stream(conn);
            bool closedByClient = false;
            // Tells the library that the connection closes after this request, so the client
            // learns it from the response instead of meeting a closed socket on its next one.
            const bool last = served + 1 == kRequestsPerConnection;
            const bool ok = process_request(stream, last, closedByClient, nullptr);
            if (!ok || closedByClient || conn.drop) break;
            std::lock_guard lock(owner_.mutex);
            // Catches a stop that came while the request was being served, so that the loop does
            // not begin another.
            if (owner_.stopping) break;
        }
        tCurrent = nullptr;
        // Off the list before the close, so stop() never shuts down a reused descriptor.
        owner_.untrack(&conn);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

TestBackend::TestBackend() : TestBackend(Options{}) {}

TestBackend::TestBackend(Options options) : d(std::make_unique<Impl>()) {
    d->start(options);
}

TestBackend::~TestBackend() {
    d->stop();
}

int TestBackend::port() const {
    return d->port;
}

// Ends in "/api", which serve() strips again, so a client's path relative to this address is the
// path under which a route is registered.
QString TestBackend::baseUrl() const {
    return QStringLiteral("http://%1:%2/api").arg(QString::fromStdString(d->host)).arg(d->port);
}

// A list of one answer, so it is repeated for as long as the route stays.
void TestBackend::answer(const std::string& method, const std::string& path, Answer answer) {
    answerSequence(method, path, {std::move(answer)});
}

void TestBackend::answerJson(const std::string& method, const std::string& path, int status,
                             const Json& body) {
    answer(method, path, Answer::json(status, body));
}

void TestBackend::answerSequence(const std::string& method, const std::string& path,
                                 std::vector<Answer> answers) {
    std::lock_guard lock(d->mutex);
    // Replaces the whole route, a handler included, and starts again at the first answer, even if
    // the same list was partly used before.
    d->routes[{upper(method), path}] = Impl::Route{std::move(answers), 0, {}};
}

void TestBackend::handle(const std::string& method, const std::string& path, RouteHandler handler) {
    std::lock_guard lock(d->mutex);
    d->routes[{upper(method), path}] = Impl::Route{{}, 0, std::move(handler)};
}

// Later requests get 404 or fall back to a matching pattern. A handler that has already been
// picked still runs to its end.
void TestBackend::removeRoute(const std::string& method, const std::string& path) {
    std::lock_guard lock(d->mutex);
    d->routes.erase({upper(method), path});
}

void TestBackend::clearRoutes() {
    std::lock_guard lock(d->mutex);
    d->routes.clear();
}

// On return no handler is running, and none can start until a route is added, so objects that the
// handlers refer to may be destroyed. It must not be called from a handler, which would wait for
// itself.
void TestBackend::clearRoutesAndWait() {
    std::unique_lock lock(d->mutex);
    d->routes.clear();
    // The wait releases the lock, which the handlers need in order to count themselves out.
    d->idle.wait(lock, [this] { return d->running == 0; });
}

std::weak_ptr<const void> TestBackend::lifetime() const {
    return alive_;
}

// Returns a copy, so the caller can go through it while further requests are logged.
std::vector<RecordedRequest> TestBackend::requests() const {
    std::lock_guard lock(d->mutex);
    return d->log;
}

std::vector<RecordedRequest> TestBackend::requestsTo(const std::string& method,
                                                     const std::string& path) const {
    const std::string m = upper(method);
    std::lock_guard lock(d->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : d->log)
        if (r.method == m && routeMatches(path, r.path)) out.push_back(r);
    return out;
}

std::size_t TestBackend::requestCount() const {
    std::lock_guard lock(d->mutex);
    return d->log.size();
}

// Also sets the count back to 0, so a later waitForRequests() counts from here.
void TestBackend::clearRequests() {
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

// Qt's events are processed during the wait, so a client living on the calling thread can still
// send its requests. The lock is taken afresh for each check and not held between them. More
// requests than asked for also count as success, and a timeout gives false.
bool TestBackend::waitForRequests(std::size_t count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return requestCount() >= count; }, timeoutMs);
}

bool TestBackend::waitForRequestsTo(const std::string& method, const std::string& path,
                                    std::size_t count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return requestsTo(method, path).size() >= count; }, timeoutMs);
}

}  // namespace norix
