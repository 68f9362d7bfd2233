// A large text that is kept but seldom read, held deflated.
//
// The game list answer and the list text built from it are each some megabytes for a catalogue of
// thousands of games, are read once right after they arrive, and are then kept only in case they
// are asked for again. CPackedText holds such a text as given and deflates it on a thread of its
// own, so that the owner's thread never waits for the packing; once packed, the plain text is let
// go and a read inflates a copy.
//
// A read hands out shared ownership of the plain text: a reader keeps what it read even when the
// text is packed or replaced meanwhile, and no lock is held while it reads.
//
// Set, Get, empty and WaitPacked may be called from any thread; the packing thread is joined by
// the next Set, by WaitPacked and by the destructor. A text below kPackFrom bytes stays plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "winport/Sync.h"

class CPackedText {
 public:
  static constexpr size_t kPackFrom = 64 * 1024;

  CPackedText() = default;
  ~CPackedText();
  CPackedText(const CPackedText&) = delete;
  CPackedText& operator=(const CPackedText&) = delete;

  // Replaces the text, and starts packing it when it is large enough.
  void Set(std::string text);
  // The text: the one held plain, or the packed one inflated. Never null.
  std::shared_ptr<const std::string> Get() const;
  bool empty() const;
  // Waits for a packing under way to end; true when the text is now held packed.
  bool WaitPacked();

 private:
  // On the packing thread: deflates |plain| and, unless the text was replaced meanwhile (another
  // |generation|), keeps the result and lets the plain text go.
  void Pack(std::shared_ptr<const std::string> plain, uint64_t generation);
  void JoinPacker();

  mutable winport::Mutex mu_;
  std::shared_ptr<const std::string> plain_ QX_GUARDED_BY(mu_);   // null once packed
  std::shared_ptr<const std::string> packed_ QX_GUARDED_BY(mu_);  // the deflated text once packed
  size_t size_ QX_GUARDED_BY(mu_) = 0;                            // the plain text's size
  uint64_t generation_ QX_GUARDED_BY(mu_) = 0;                    // counts Set calls
  winport::Mutex packer_mu_;  // orders the starts and joins of packer_
  std::thread packer_ QX_GUARDED_BY(packer_mu_);
};
