#pragma once
// The tree builder's count of listed formatting elements per signature.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellumry::html::detail {

// How many listed formatting elements may have each signature: an open
// addressing table that allocates only to grow, so that a batch does not
// allocate for every formatting element of every page. A slot is in use when
// it holds the current generation: emptying the table for the next document
// is one increment, whatever size an earlier page made it. Signature 0 counts
// with signature 1, which only raises a bound.
class SignatureCounts {
 public:
  std::uint32_t& operator[](std::uint64_t sig) {
    if (sig == 0) sig = 1;
    Slot* slot = slots_.empty() ? nullptr : find(sig);
    if (slot == nullptr || slot->generation != generation_) {
      // A new signature: the table stays at most half full.
      if (2 * (used_ + 1) > slots_.size()) {
        grow();
        slot = find(sig);
      }
      *slot = {sig, 0, generation_};
      ++used_;
    }
    return slot->count;
  }
  // Emptied for the next document; one that grew past `keep_bytes` gives its
  // memory back.
  void reset(std::size_t keep_bytes) {
    if (slots_.size() * sizeof(Slot) > keep_bytes) std::vector<Slot>().swap(slots_);
    used_ = 0;
    if (++generation_ == 0) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
      generation_ = 1;
    }
  }

 private:
  struct Slot {
    std::uint64_t sig = 0;
    std::uint32_t count = 0;
    std::uint32_t generation = 0;
  };
  Slot* find(std::uint64_t sig) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = sig & mask;; at = (at + 1) & mask)
      if (slots_[at].generation != generation_ || slots_[at].sig == sig) return &slots_[at];
  }
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.generation == generation_) *find(slot.sig) = slot;
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::uint32_t generation_ = 1;
};

}  // namespace vellumry::html::detail
