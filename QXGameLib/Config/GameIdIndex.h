// GameIdIndex: a look-up from a game id to a position in a list (the catalogue's records, the
// registry's instances, the derivation's install origins).
//
// An open-addressing table of {id, position} pairs (linear probing, a power-of-two number of
// slots, at most three quarters of them used): 8 bytes a slot and no block per entry, where a
// node-based map costs a block and a bucket per game of catalogues of tens of thousands. Ids are
// added one by one, the first position of an id kept; removals come in bulk (the registry drops
// games together), so they renumber the whole table at once.
//
// Plain value: no lock; copies are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GameIdIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  // Room for |count| ids without growing.
  void Reserve(size_t count);
  // False (and nothing changes) when |id| is in the index already.
  bool Insert(unsigned int id, size_t position);
  // The position of |id|, or kNone. Inline: it is the catalogue's and the registry's look-up.
  size_t Find(unsigned int id) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(id); slots_[i].position_plus_one != 0; i = (i + 1) & mask) {
      if (slots_[i].id == id) return slots_[i].position_plus_one - 1;
    }
    return kNone;
  }
  // Gives every entry the position new_positions[its position]; entries mapped to kNone leave.
  // |new_positions| has one element for every position in use.
  void Renumber(const std::vector<size_t>& new_positions);
  void Clear();

 private:
  struct Slot {
    unsigned int id;
    unsigned int position_plus_one;  // 0 marks an empty slot
  };

  size_t Home(unsigned int id) const {
    // Fibonacci hashing: ids given in runs (1001, 1002, ...) spread over the whole table.
    return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }
  void Rehash(size_t slot_count);

  std::vector<Slot> slots_;
  size_t count_ = 0;
};
