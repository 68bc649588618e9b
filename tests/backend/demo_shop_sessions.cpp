// The demo shop's sign-ins kept in a file between runs of the demo back-end.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/backend/demo_shop.h"

namespace norix {

namespace fs = std::filesystem;

// One sign-in a line: the token's digest, the user's e-mail and the
// business, apart by tabs. A line naming a user or business the shop does not know is left out.
void DemoShop::keepSessionsIn(const std::string& path) {
    std::lock_guard lock(mutex_);
    sessionsFile_ = path;
    std::ifstream in(path);
    std::string line;
    while (in && std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, email, tenantText;
        if (!std::getline(fields, key, '\t') || !std::getline(fields, email, '\t') ||
            !std::getline(fields, tenantText))
            continue;
        User* user = findUser(email);
        int tenant = 0;
        try {
            tenant = std::stoi(tenantText);
        } catch (const std::exception&) {
            continue;
        }
        if (key.empty() || !user ||
            std::find(user->tenants.begin(), user->tenants.end(), tenant) == user->tenants.end())
            continue;
        tokens_[key] = Signed{user, tenant};
    }
}

// Written whole to a file beside it and moved into place, so a stop half-way
// leaves the last complete list; the file is its owner's only before
// anything goes into it. A list that cannot be written keeps the sign-ins for
// this run only, and says so.
void DemoShop::saveSessionsLocked() const {
    if (sessionsFile_.empty()) return;
    const std::string next = sessionsFile_ + ".new";
    std::error_code failed;
    {
        std::ofstream out(next, std::ios::trunc);
        if (out)
            fs::permissions(next, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace, failed);
        if (!out || failed) {
            std::fprintf(stderr, "norix-demo-backend: cannot keep the sign-ins in %s\n",
                         next.c_str());
            return;
        }
        for (const auto& [key, who] : tokens_)
            out << key << '\t' << who.user->email << '\t' << who.tenant << '\n';
        if (!out.flush()) {
            std::fprintf(stderr, "norix-demo-backend: cannot keep the sign-ins in %s\n",
                         next.c_str());
            return;
        }
    }
    fs::rename(next, sessionsFile_, failed);
    if (failed)
        std::fprintf(stderr, "norix-demo-backend: cannot keep the sign-ins in %s\n",
                     sessionsFile_.c_str());
}

}  // namespace norix
