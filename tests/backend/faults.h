// Faults for a route of the test back-end: a wrapper around the route's own
// handler that, request by request, answers late, fails before the handler
// runs (5xx, dropped connection, stalled answer, 422), or lets the handler
// run and then loses its answer (5xx, dropped, stalled), as a real network
// and a real server do. `RandomFaults` draws them from a seeded generator so
// a run can be repeated exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <random>

#include "tests/backend/test_backend.h"

namespace norix {

enum class FaultKind {
    None,
    Delay,              // the real answer, late
    ServerErrorBefore,  // 503, the handler does not run
    DropBefore,         // connection closed without an answer, handler not run
    StallBefore,        // nothing sent for `stallMs`, then 503; handler not run
    RefuseBefore,       // 422 with a message, handler not run
    ServerErrorAfter,   // the handler ran; its answer is replaced by 500
    DropAfter,          // the handler ran; the connection closes unanswered
    StallAfter,         // the handler ran; its answer comes after `stallMs`
};

struct Fault {
    FaultKind kind = FaultKind::None;
    int delayMs = 0;
};

using FaultChooser = std::function<Fault(const RecordedRequest&)>;

// Wraps a handler with faults chosen per request.
RouteHandler withFaults(RouteHandler real, FaultChooser choose, int stallMs);

// Applies one fault to one request (the handler runs only where the fault
// says it does).
Answer applyFault(const Fault& fault, const RouteHandler& real, const RecordedRequest& req,
                  int stallMs);

// Draws faults with fixed odds from a seeded generator; safe to call from
// the server's threads.
class RandomFaults {
  public:
    struct Odds {
        int delay = 10;
        int serverErrorBefore = 8;
        int dropBefore = 6;
        int stallBefore = 3;
        int refuseBefore = 5;
        int serverErrorAfter = 5;
        int dropAfter = 6;
        int stallAfter = 3;
        // The rest of 100: the plain answer.
    };
    RandomFaults(std::uint32_t seed, Odds odds);
    Fault operator()(const RecordedRequest& req);

  private:
    std::mutex mutex_;
    std::mt19937 generator_;
    Odds odds_;
};

}  // namespace norix
