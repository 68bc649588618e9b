// What the upload runs of both device queues share: the flags every way out
// of a run clears, and the scope a run is fixed to when it starts.
#pragma once

#include <QString>

#include "app/services/json.h"
#include "app/services/observable.h"
#include "app/services/session.h"

namespace norix {

// Clears the run's flags however the run ends (return, refusal, failure).
class RunFlags {
  public:
    RunFlags(bool& running, Observable<bool>* syncing) : running_(running), syncing_(syncing) {}
    RunFlags(const RunFlags&) = delete;
    RunFlags& operator=(const RunFlags&) = delete;
    ~RunFlags() {
        running_ = false;
        if (syncing_) syncing_->set(false);
    }

  private:
    bool& running_;
    Observable<bool>* syncing_;
};

// The queue key and the signed-in user and business a run started with. The
// run goes on only while they stay the same, so a sign-out or a switch of
// business mid-run never posts one business's queue under another session.
struct RunScope {
    explicit RunScope(QString k)
        : key(std::move(k)),
          tenant(field(Session::user().value(), "tenant_id")),
          user(field(Session::user().value(), "id")),
          signedIn(!Session::user().value().empty()) {}

    bool stillCurrent() const {
        const Json& now = Session::user().value();
        return !now.empty() == signedIn && field(now, "tenant_id") == tenant &&
               field(now, "id") == user;
    }

    QString key;
    Json tenant;
    Json user;
    bool signedIn;
};

}  // namespace norix
