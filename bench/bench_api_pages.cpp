// The client's HTTP path on its own: pages of 200 products fetched through
// ApiService from the demo shop on loopback, one after another as the
// catalogue load reads them, and the whole catalogue so. Beside them the
// shares: the same pages through the network access manager alone (read, not
// decoded), decoding one page, and the same pages over a bare kept-alive
// socket, the floor that the server and the transport set.
//
// NORIX_BENCH_PRODUCTS sets the size of the demo shop (100,000 by default).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <qcoro/qcoronetworkreply.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/services/api_service.h"
#include "app/services/preferences.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace {

using namespace norix;
using norix::testing::awaitTask;

// Read once during static initialisation, before main runs. Page counts, the generated stock and
// the row check in BM_WholeCatalogue all derive from it.
const int kProducts = qEnvironmentVariableIsSet("NORIX_BENCH_PRODUCTS")
                          ? qEnvironmentVariableIntValue("NORIX_BENCH_PRODUCTS")
                          : 100000;
// The shop is created with this password and the sign-in sends the same one, so both must use this
// constant.
const char* const kPassword = "bench-api-pages-pass";

// The signed-in shop that the benchmarks share. Members are destroyed in reverse order: the
// back-end goes before the shop mounted on it, and the temporary directory with the preferences
// file goes last.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<platform::InMemorySecureStorage> secure =
        std::make_shared<platform::InMemorySecureStorage>();
    DemoShop shop{kPassword};
    TestBackend backend;
    std::string bearer;

    World() {
        // Preferences, storage, routes and base URL are all in place before the sign-in, which is
        // the first request to go out.
        Prefs::useFile(QDir(dir.path()).filePath(QStringLiteral("preferences.ini")));
        platform::Registry::set<platform::SecureStorage>(secure);
        // Counts on the shop bringing five products of its own: 100,000 asked for means 99,995
        // generated. BM_WholeCatalogue reports an error if the sum differs.
        shop.addGeneratedProducts(kProducts - 5);
        shop.mount(backend);
        ApiService::setBaseUrl(backend.baseUrl());
        awaitTask(ApiService::signIn(QString::fromUtf8(DemoShop::kOwnerEmail),
                                     QString::fromUtf8(kPassword)));
        // Kept as a plain string for RawClient, which goes round ApiService and writes its own
        // Authorization header. Without a token the run stops here, before refused requests could
        // be timed as pages.
        const auto token = awaitTask(ApiService::getToken());
        if (!token) throw std::runtime_error("no sign-in");
        bearer = token->toStdString();
    }
};

// Hands out the slot itself, so that main can empty it while the application object still exists.
// Left alone, the static would be destroyed only after main had returned.
std::unique_ptr<World>& worldSlot() {
    static std::unique_ptr<World> w;
    return w;
}

// Builds the world on first use. Each benchmark calls this ahead of its timed loop, so the set-up
// is not measured, whichever benchmark runs first.
World& world() {
    if (!worldSlot()) worldSlot() = std::make_unique<World>();
    return *worldSlot();
}

QCoro::Task<std::size_t> fetchPage(int page) {
    QueryValues query;
    query.insert(QStringLiteral("per_page"), QString::number(ApiService::kProductPageSize));
    query.insert(QStringLiteral("page"), QString::number(page));
    const QUrl address = ApiService::url(QStringLiteral("/products"), query);
    const HeaderList sent = ApiService::headers();
    const HttpAnswer answer = co_await ApiService::exchange(QStringLiteral("GET"), address, sent,
                                                            std::nullopt, std::nullopt);
    // A refused or undecodable page would look like a very fast one, so it ends the run instead.
    if (answer.status != 200 || !answer.object) throw std::runtime_error("page refused");
    co_return static_cast<std::size_t>(answer.bytes.size());
}

// One page after another, as the catalogue load asks for them.
void BM_PagesThroughApiService(benchmark::State& state) {
    World& w = world();
    // Rounds up so that a partly filled last page counts: with pages of 200, 100,000 products make
    // 500 pages and 100,001 make 501.
    const int pages = (kProducts + ApiService::kProductPageSize - 1) / ApiService::kProductPageSize;
    int page = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Page numbers start at 1 and wrap: with 50 pages, the values 0, 49 and 50 of the counter
        // give pages 1, 50 and 1 again.
        bytes += awaitTask(fetchPage(1 + page++ % pages));
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // The average body size per page, which shows whether two runs moved comparable amounts of
    // data.
    state.counters["page_kb"] = double(bytes) / 1024.0 / double(state.iterations());
    Q_UNUSED(w);
}
// The fixed count makes the page benchmarks read the same pages, 1 to 100 at the default size, so
// their times can be set side by side.
BENCHMARK(BM_PagesThroughApiService)->Iterations(100)->Unit(benchmark::kMillisecond);

QCoro::Task<std::size_t> fetchPageBytes(int page) {
    QueryValues query;
    query.insert(QStringLiteral("per_page"), QString::number(ApiService::kProductPageSize));
    query.insert(QStringLiteral("page"), QString::number(page));
    const QUrl address = ApiService::url(QStringLiteral("/products"), query);
    const HttpAnswer answer = co_await ApiService::getBytes(address, ApiService::headers());
    // There is no decoded object to check here, so a non-empty body has to serve as the sign of a
    // real page.
    if (answer.status != 200 || answer.bytes.isEmpty()) throw std::runtime_error("page refused");
    co_return static_cast<std::size_t>(answer.bytes.size());
}

// The same pages as the catalogue refresh asks for them: bytes only, never
// decoded (its rows are read from the bytes on the DB worker).
void BM_PagesAsBytesThroughApiService(benchmark::State& state) {
    World& w = world();
    const int pages = (kProducts + ApiService::kProductPageSize - 1) / ApiService::kProductPageSize;
    int page = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes += awaitTask(fetchPageBytes(1 + page++ % pages));
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    Q_UNUSED(w);
}
BENCHMARK(BM_PagesAsBytesThroughApiService)->Iterations(100)->Unit(benchmark::kMillisecond);

QCoro::Task<qsizetype> readWhole(QNetworkReply* reply) {
    // Resumes when the reply has finished, so readAll() returns the whole body. The reply is
    // released with deleteLater() because the coroutine may be running inside the reply's own
    // signal.
    co_await reply;
    const qsizetype size = reply->readAll().size();
    reply->deleteLater();
    co_return size;
}

// Like readWhole, but keeps the body, which BM_DecodePage needs as its input.
QCoro::Task<QByteArray> readBytes(QNetworkReply* reply) {
    co_await reply;
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    co_return bytes;
}

// Qt's share: the same pages through the one network access manager, read
// whole but not decoded.
void BM_PagesThroughNetworkOnly(benchmark::State& state) {
    World& w = world();
    const int pages = (kProducts + ApiService::kProductPageSize - 1) / ApiService::kProductPageSize;
    int page = 0;
    for (auto _ : state) {
        // Address and headers are built inside the timed loop, as fetchPage does, so the gap
        // between the two benchmarks is the work ApiService adds around the request.
        QueryValues query;
        query.insert(QStringLiteral("per_page"), QString::number(ApiService::kProductPageSize));
        query.insert(QStringLiteral("page"), QString::number(1 + page++ % pages));
        QNetworkRequest req(ApiService::url(QStringLiteral("/products"), query));
        for (const auto& [name, value] : ApiService::headers())
            req.setRawHeader(name.toUtf8(), value.toUtf8());
        benchmark::DoNotOptimize(awaitTask(readWhole(ApiService::network().get(req))));
    }
    Q_UNUSED(w);
}
BENCHMARK(BM_PagesThroughNetworkOnly)->Iterations(100)->Unit(benchmark::kMillisecond);

// Decoding one page, wherever it runs.
void BM_DecodePage(benchmark::State& state) {
    World& w = world();
    QueryValues query;
    query.insert(QStringLiteral("per_page"), QString::number(ApiService::kProductPageSize));
    QNetworkRequest req(ApiService::url(QStringLiteral("/products"), query));
    for (const auto& [name, value] : ApiService::headers())
        req.setRawHeader(name.toUtf8(), value.toUtf8());
    QNetworkReply* reply = ApiService::network().get(req);
    // Fetched once before the loop, so only decodeObject is timed, over the same bytes in each
    // iteration.
    const QByteArray bytes = awaitTask(readBytes(reply));
    for (auto _ : state) benchmark::DoNotOptimize(ApiService::decodeObject(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
    Q_UNUSED(w);
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond);

// The whole catalogue as the product and stock screens load it.
void BM_WholeCatalogue(benchmark::State& state) {
    // Called for its effect alone: the shop must be filled and signed in before timing starts.
    world();
    for (auto _ : state) {
        const ProductCatalogue c = awaitTask(ApiService::getProducts(std::nullopt, 0));
        // A catalogue with rows missing would load faster than a full one, so the run is marked as
        // failed and gives no time.
        if (static_cast<int>(c.rows.size()) != kProducts) state.SkipWithError("rows missing");
    }
}
// A single iteration already reads the entire catalogue, about 500 pages at the default size.
BENCHMARK(BM_WholeCatalogue)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: the same page over one kept-alive socket, read to its last byte.
class RawClient {
  public:
    explicit RawClient(int port) {
        sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            throw std::runtime_error("no connection");
        // Sends each small request at once; otherwise the kernel could hold it back to merge it
        // with later data, and that delay would be counted in the floor.
        int yes = 1;
        ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    }
    ~RawClient() { ::close(sock_); }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Sends one request and reads exactly one answer, returning the length of its body. HTTP/1.1
    // keeps the connection open by default, so the next call can use the same socket. Requests
    // must not overlap, since the receive buffer lives only for one call.
    std::size_t get(const std::string& target, const std::string& bearer) {
        const std::string req = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
                                "Authorization: Bearer " +
                                bearer + "\r\n\r\n";
        // A partial send counts as a failure. MSG_NOSIGNAL turns a connection closed by the server
        // into an error return instead of a SIGPIPE that would kill the process.
        if (::send(sock_, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size()))
            throw std::runtime_error("send failed");
        std::string in;
        std::size_t headerEnd = std::string::npos;
        std::size_t length = 0;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(sock_, buf, sizeof(buf), 0);
            // Zero means the server closed the connection and a negative value is an error; either
            // way the answer can't be completed.
            if (n <= 0) throw std::runtime_error("connection ended");
            in.append(buf, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos) {
                // Searches from the start of everything received, because the blank line may be
                // split between two reads.
                headerEnd = in.find("\r\n\r\n");
                if (headerEnd == std::string::npos) continue;
                const std::size_t at = in.find("Content-Length: ");
                // A match beyond the header end would be text in the body, not the header.
                if (at == std::string::npos || at > headerEnd)
                    throw std::runtime_error("no length");
                // The header name with its colon and space is 16 characters long; stoul then stops
                // at the carriage return.
                length = std::stoul(in.substr(at + 16));
            }
            // The 4 is the blank line's "\r\n\r\n". With the headers ending at 150 and a length of
            // 5,000, the answer is complete at 5,154 bytes.
            if (in.size() >= headerEnd + 4 + length) return length;
        }
    }

  private:
    int sock_ = -1;
};

void BM_PagesOverBareSocket(benchmark::State& state) {
    World& w = world();
    // Connected once, outside the loop, so the handshake is not part of the page times.
    RawClient client(w.backend.port());
    const int pages = (kProducts + ApiService::kProductPageSize - 1) / ApiService::kProductPageSize;
    int page = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The page size is written out here while the page count comes from kProductPageSize, so
        // the two must be kept equal.
        const std::string target =
            "/api/products?per_page=200&page=" + std::to_string(1 + page++ % pages);
        bytes += client.get(target, w.bearer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PagesOverBareSocket)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The back-end and its sockets need the application object, so the world goes before app
    // leaves scope. If no benchmark built it, this does nothing.
    worldSlot().reset();
    return 0;
}
