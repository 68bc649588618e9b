/*
 * Decides for each request whether the real handler runs and what the client gets to see of its
 * answer. withFaults returns a handler that asks the chooser for a fault and passes it to
 * applyFault, which can answer without the handler, run it and discard its answer, or pass the
 * answer on late. RandomFaults is one such chooser: the fault depends on the seed, the odds and
 * how many draws came before, not on the request.
 */
#include "tests/backend/faults.h"

namespace norix {

Answer applyFault(const Fault& fault, const RouteHandler& real, const RecordedRequest& req,
                  int stallMs) {
    switch (fault.kind) {
        case FaultKind::None:
            return real(req);
        case FaultKind::Delay: {
            Answer a = real(req);
            a.delayMs = fault.delayMs;
            return a;
        }
        case FaultKind::ServerErrorBefore:
            return Answer::json(503, Json{{"message", "Service unavailable"}});
        case FaultKind::DropBefore:
            return Answer::dropped();
        case FaultKind::StallBefore: {
            Answer a = Answer::json(503, Json{{"message", "Service unavailable"}});
            a.delayMs = stallMs;
            return a;
        }
        case FaultKind::RefuseBefore:
            return Answer::json(422, Json{{"message", "The record was refused."}});
        case FaultKind::ServerErrorAfter:
            // The handler runs for its side effects alone, so the client sees a failure although
            // the work was done.
            real(req);
            return Answer::json(500, Json{{"message", "Server error"}});
        case FaultKind::DropAfter:
            real(req);
            return Answer::dropped();
        case FaultKind::StallAfter: {
            Answer a = real(req);
            a.delayMs = stallMs;
            return a;
        }
    }
    return real(req);
}

RouteHandler withFaults(RouteHandler real, FaultChooser choose, int stallMs) {
    return [real = std::move(real), choose = std::move(choose), stallMs](const RecordedRequest& r) {
        return applyFault(choose(r), real, r, stallMs);
    };
}

RandomFaults::RandomFaults(std::uint32_t seed, Odds odds) : generator_(seed), odds_(odds) {}

Fault RandomFaults::operator()(const RecordedRequest&) {
    // The draws change the generator, so requests on different threads take turns here.
    std::lock_guard lock(mutex_);
    const int roll = std::uniform_int_distribution<int>(0, 99)(generator_);
    const std::pair<int, FaultKind> table[] = {
        {odds_.delay, FaultKind::Delay},
        {odds_.serverErrorBefore, FaultKind::ServerErrorBefore},
        {odds_.dropBefore, FaultKind::DropBefore},
        {odds_.stallBefore, FaultKind::StallBefore},
        {odds_.refuseBefore, FaultKind::RefuseBefore},
        {odds_.serverErrorAfter, FaultKind::ServerErrorAfter},
        {odds_.dropAfter, FaultKind::DropAfter},
        {odds_.stallAfter, FaultKind::StallAfter},
    };
    // The weights are stacked into ranges of the roll. With the default odds, 0 to 9 is Delay and
    // 10 to 17 is ServerErrorBefore, so a roll of 12 fails at 10 and matches at 18. The defaults
    // add up to 46, so 46 to 99 fall through to no fault.
    int at = 0;
    for (const auto& [weight, kind] : table) {
        at += weight;
        if (roll < at) {
            const int delay = kind == FaultKind::Delay
                                  ? std::uniform_int_distribution<int>(5, 60)(generator_)
                                  : 0;
            return {kind, delay};
        }
    }
    return {};
}

}  // namespace norix
