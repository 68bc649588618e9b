// The test back-end: a real HTTP server on the loopback interface that speaks
// the back-end's interface. A test sets the answers per route and reads the
// log of what the client sent; the demo shop mounts its routes on it too.
//
// The server runs on its own threads, so the client under test talks to it
// over a real socket while the test thread keeps its Qt event loop.
//
// Plain HTTP only. A TLS variant would swap the server behind the pimpl for
// httplib::SSLServer; that one closes connections its own way, so a dropped
// answer and the quick stop would need the socket of `Request::ssl`.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace norix {

using Json = nlohmann::ordered_json;

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using QueryMap = std::multimap<std::string, std::string>;

// What the server does with one request.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Waited before answering (or before dropping); cut short when the server stops.
    int delayMs = 0;
    // Above 0: the status and headers go at once, then the body one byte at a
    // time with this pause before each byte (an answer that is slow but moving;
    // a pause longer than the client's stall limit is a stall after the headers).
    int trickleMs = 0;
    // Close the connection without sending a byte: the client sees a transport
    // failure. Qt resends a request whose connection closed before any answer
    // (once or twice), so a drop the client must see has to repeat: put it last
    // in a sequence or use it as the only answer.
    bool dropConnection = false;

    static Answer json(int status, const Json& body);
    static Answer text(int status, std::string body, std::string contentType = "text/plain");
    static Answer dropped(int delayMs = 0);
};

struct UploadedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// One request as the server received it.
struct RecordedRequest {
    std::string method;  // upper case
    // Relative to "/api" ("/auth/login"); a request outside "/api" keeps its
    // whole path, so check `target` to tell "/api/health" from "/health".
    std::string path;
    std::string target;    // path and query exactly as sent
    std::string rawQuery;  // after "?", still encoded
    QueryMap query;        // decoded ("+" and %20 are blanks)
    HeaderMap headers;
    std::string body;                 // empty for a multipart upload
    std::vector<UploadedPart> parts;  // the parts of a multipart/form-data body, in sent order

    bool hasHeader(const std::string& name) const;
    std::string header(const std::string& name) const;  // empty when absent
    bool hasQuery(const std::string& key) const;
    std::string queryValue(const std::string& key) const;  // first value, empty when absent
    // The body decoded; a discarded value when it is not JSON.
    Json json() const;
};

using RouteHandler = std::function<Answer(const RecordedRequest&)>;

// Routes are a method and a path relative to "/api". A path ending in "/*"
// matches every path below it ("/products/*" matches "/products/7/units");
// an exact route wins over a pattern, a longer pattern over a shorter one.
// Requests that match no route get 404 {"message": "Not found"}.
class TestBackend {
  public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;  // 0: any free port
    };

    TestBackend();
    explicit TestBackend(Options options);
    // Stops at once, also with idle keep-alive connections and delayed answers pending.
    ~TestBackend();
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    int port() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>/api"

    // One answer for every request to the route.
    void answer(const std::string& method, const std::string& path, Answer answer);
    void answerJson(const std::string& method, const std::string& path, int status,
                    const Json& body);
    // Answers used in order, one per request; the last one repeats.
    void answerSequence(const std::string& method, const std::string& path,
                        std::vector<Answer> answers);
    // Computed answers, for routes with state. Runs on a server thread; an
    // exception becomes a 500 answer with its text as "message".
    void handle(const std::string& method, const std::string& path, RouteHandler handler);
    void removeRoute(const std::string& method, const std::string& path);
    void clearRoutes();
    // Removes every route and waits for the handlers running now to return, so
    // whatever they point at can go.
    void clearRoutesAndWait();
    // Expires when the back-end is destroyed.
    std::weak_ptr<const void> lifetime() const;

    std::vector<RecordedRequest> requests() const;
    // `path` may be a pattern as for routes.
    std::vector<RecordedRequest> requestsTo(const std::string& method,
                                            const std::string& path) const;
    std::size_t requestCount() const;
    void clearRequests();

    // Run the calling thread's event loop until the log holds `count`
    // requests (in all, or to one route); false when the time ran out.
    bool waitForRequests(std::size_t count, int timeoutMs = 5000) const;
    bool waitForRequestsTo(const std::string& method, const std::string& path, std::size_t count,
                           int timeoutMs = 5000) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> d;
    std::shared_ptr<const void> alive_ = std::make_shared<char>(0);
};

}  // namespace norix
