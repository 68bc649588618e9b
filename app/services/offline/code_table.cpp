/*
 * Maps a code to the product ids that may carry it, in a hash table with open addressing. Adding
 * and looking up both reduce the code and its kind to a digest, start at its home slot and step
 * forward until they meet that digest or an empty slot. Once a second id arrives for a digest, its
 * ids move to a sorted side list.
 */
#include "app/services/offline/code_table.h"

#include <algorithm>
#include <functional>

namespace norix::catalogue {

namespace {

void insertSorted(std::vector<std::int64_t>& ids, std::int64_t id) {
    const auto at = std::lower_bound(ids.begin(), ids.end(), id);
    if (at == ids.end() || *at != id) ids.insert(at, id);
}

}  // namespace

std::uint64_t CodeTable::digestOf(std::string_view code, CodeKind kind) {
    std::uint64_t d = std::hash<std::string_view>{}(code);
    if (kind == CodeKind::Unit) d ^= 0x9e3779b97f4a7c15ULL;
    // 0 marks an empty slot, so a digest of 0 becomes 1.
    return d == 0 ? 1 : d;
}

std::size_t CodeTable::home(std::uint64_t digest) const {
    // The top bits_ bits are the index: 12 bits give 0 to 4095. bits_ must not be 0 here, as a
    // shift by 64 is undefined.
    return std::size_t((digest * 0x9e3779b97f4a7c15ULL) >> (64 - bits_));
}

void CodeTable::grow() {
    std::vector<Slot> old = std::move(slots_);
    bits_ = old.empty() ? 12 : bits_ + 1;
    slots_.assign(std::size_t(1) << bits_, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.digest == 0) continue;
        // The index depends on bits_, so entries are placed anew after each doubling.
        std::size_t i = home(s.digest);
        while (slots_[i].digest != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void CodeTable::add(std::string_view code, CodeKind kind, std::int64_t id) {
    if (code.empty()) return;
    // At most 70 % full, so a probe stays short.
    if ((used_ + 1) * 10 > slots_.size() * 7) grow();
    const std::uint64_t d = digestOf(code, kind);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(d);; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.digest == 0) {
            s.digest = d;
            s.id = id;
            // An id equal to the marker needs a list too, because candidates reads kMany as "look
            // in many_".
            if (id == kMany) many_[d] = {id};
            ++used_;
            return;
        }
        if (s.digest != d) continue;
        if (s.id == kMany) {
            insertSorted(many_[d], id);
        } else if (s.id != id) {
            auto& ids = many_[d];
            ids = {std::min(s.id, id), std::max(s.id, id)};
            s.id = kMany;
        }
        return;
    }
}

std::vector<std::int64_t> CodeTable::candidates(std::string_view code, CodeKind kind) const {
    if (code.empty() || slots_.empty()) return {};
    const std::uint64_t d = digestOf(code, kind);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(d);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        // Entries are not removed singly, so an empty slot proves the digest absent.
        if (s.digest == 0) return {};
        if (s.digest != d) continue;
        if (s.id != kMany) return {s.id};
        const auto found = many_.find(d);
        return found == many_.end() ? std::vector<std::int64_t>{} : found->second;
    }
}

void CodeTable::clear() {
    slots_ = {};
    bits_ = 0;
    used_ = 0;
    many_.clear();
}

}  // namespace norix::catalogue
