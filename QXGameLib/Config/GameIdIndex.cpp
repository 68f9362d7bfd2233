#include "Config/GameIdIndex.h"

namespace {

constexpr size_t kMinSlots = 16;

// Whether |count| ids fit in |slots| with the table at most three quarters full (linear probing
// stays short up to there).
bool Fits(size_t count, size_t slots) { return count * 4 <= slots * 3; }

// The slots needed to hold |count| ids.
size_t SlotsFor(size_t count) {
  size_t slots = kMinSlots;
  while (!Fits(count, slots)) slots *= 2;
  return slots;
}

}  // namespace

void GameIdIndex::Reserve(size_t count) {
  if (SlotsFor(count) > slots_.size()) Rehash(SlotsFor(count));
}

bool GameIdIndex::Insert(unsigned int id, size_t position) {
  if (!Fits(count_ + 1, slots_.size())) Rehash(SlotsFor(count_ + 1));
  size_t i = Home(id);
  for (; slots_[i].position_plus_one != 0; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].id == id) return false;
  }
  slots_[i] = Slot{id, static_cast<unsigned int>(position + 1)};
  ++count_;
  return true;
}

void GameIdIndex::Renumber(const std::vector<size_t>& new_positions) {
  std::vector<Slot> old;
  old.swap(slots_);
  count_ = 0;
  size_t kept = 0;
  for (const Slot& slot : old) kept += slot.position_plus_one != 0 && new_positions[slot.position_plus_one - 1] != kNone;
  if (kept == 0) return;
  slots_.assign(SlotsFor(kept), Slot{0, 0});
  for (const Slot& slot : old) {
    if (slot.position_plus_one == 0) continue;
    const size_t position = new_positions[slot.position_plus_one - 1];
    if (position != kNone) Insert(slot.id, position);
  }
}

void GameIdIndex::Clear() {
  std::vector<Slot>().swap(slots_);
  count_ = 0;
}

void GameIdIndex::Rehash(size_t slot_count) {
  std::vector<Slot> old(slot_count, Slot{0, 0});
  old.swap(slots_);
  count_ = 0;
  for (const Slot& slot : old) {
    if (slot.position_plus_one != 0) Insert(slot.id, slot.position_plus_one - 1);
  }
}
