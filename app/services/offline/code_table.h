// The codes of the local catalogue in memory: which products may carry a
// code, as their own barcode or as the barcode of one of their units.
//
// It holds 64-bit digests of the codes, not their text, so 100,000 products
// with a few codes each cost a few megabytes. A digest can name a product
// that does not carry the code (two codes with one digest, or a code the
// product carried before it was saved again); the lookup reads each
// candidate's row and checks the code itself, so a candidate too many only
// costs that look. A product that carries a code is never missing.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norix::catalogue {

enum class CodeKind : std::uint8_t { Own, Unit };

class CodeTable {
  public:
    // Notes that product `id` carries `code`. An empty code is never looked
    // up and is not kept.
    void add(std::string_view code, CodeKind kind, std::int64_t id);
    // The products that may carry `code` as `kind`, in ascending id order
    // (the order the rows lie in the file), each once.
    std::vector<std::int64_t> candidates(std::string_view code, CodeKind kind) const;
    void clear();
    std::size_t size() const { return used_; }

  private:
    // A digest carried by one product holds its id in the slot; one carried
    // by more (a code shared by several products) holds kMany there and its
    // ids, sorted, in many_.
    static constexpr std::int64_t kMany = std::numeric_limits<std::int64_t>::min();
    struct Slot {
        std::uint64_t digest = 0;  // 0: empty
        std::int64_t id = 0;
    };
    static std::uint64_t digestOf(std::string_view code, CodeKind kind);
    std::size_t home(std::uint64_t digest) const;
    void grow();

    std::vector<Slot> slots_;  // open addressing, linear probing; a power of two long
    int bits_ = 0;
    std::size_t used_ = 0;
    std::unordered_map<std::uint64_t, std::vector<std::int64_t>> many_;
};

}  // namespace norix::catalogue
