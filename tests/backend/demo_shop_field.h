// The back-end of field forms with state: the forms given to the field
// worker (all 17 question types), pushes of answers recognised by client
// reference (accepted once, "duplicate" on a repeat), answers found invalid
// or refused by rule, one kept file per reference, question key and name,
// and supervisors' reviews handed out by the pull. Thread-safe: the server
// answers from its own threads.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "tests/backend/test_backend.h"

namespace norix {

class DemoField {
  public:
    DemoField();

    // Mounts GET "/field/sync/pull", POST "/field/sync/push" and
    // POST "/field/sync/files".
    void mount(TestBackend& backend);
    // The handlers themselves, to wrap (withFaults).
    RouteHandler pullHandler();
    RouteHandler pushHandler();
    RouteHandler filesHandler();

    // Forms seeded: 1 "Shop visit" (every type, a condition and a
    // calculation) and 2 "Delivery check".
    Json forms() const;
    void setForms(Json forms);
    void addReview(const std::string& clientRef, const std::string& status,
                   const std::string& note = {});

    // An entry with this reference is answered "invalid" (with errors on
    // "qty") or "refused"; a push holding a poisoned reference is refused
    // whole with 422.
    void answerInvalid(const std::string& clientRef);
    void answerRefused(const std::string& clientRef);
    void poison(const std::string& clientRef);

    // Times the reference was accepted (0 or 1) and pushed.
    int acceptedOf(const std::string& clientRef) const;
    int pushesOf(const std::string& clientRef) const;
    std::size_t acceptedCount() const;
    // The file kept under the reference, key and name; empty when none.
    std::string fileOf(const std::string& clientRef, const std::string& key,
                       const std::string& name) const;
    std::size_t fileCount() const;
    int uploadsOf(const std::string& clientRef, const std::string& key,
                  const std::string& name) const;

  private:
    Answer pull(const RecordedRequest& req);
    Answer push(const RecordedRequest& req);
    Answer files(const RecordedRequest& req);

    using FileKey = std::tuple<std::string, std::string, std::string>;
    mutable std::mutex mutex_;
    Json forms_;
    Json reviews_ = Json::array();
    int clock_ = 0;
    std::set<std::string> invalid_, refused_, poisoned_;
    std::map<std::string, int> accepted_, pushes_;
    std::map<FileKey, std::string> files_;
    std::map<FileKey, int> uploads_;
    int uploadCount_ = 0;
};

}  // namespace norix
