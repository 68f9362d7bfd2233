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
// A text built a piece at a time (Writer) is deflated as it grows, and one read a piece at a time
// (View) is inflated a piece at a time, so that neither is ever held plain whole.
//
// Set, Get, View, empty and WaitPacked may be called from any thread; the packing thread is joined
// by the next Set, by WaitPacked and by the destructor. A text below kPackFrom bytes stays plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "winport/Sync.h"

class CPackedText {
 public:
  static constexpr size_t kPackFrom = 64 * 1024;
  // The most bytes a View hands over at once.
  static constexpr size_t kPiece = 256 * 1024;

  // Builds a text from its pieces in order, deflating from kPackFrom bytes on, on the caller's
  // thread. One thread at a time.
  class Writer {
   public:
    // zlib's levels: kFast takes about as long as building a list text does and shrinks these
    // texts six to ten times; kSmall takes some three times as long for a fifth less.
    static constexpr int kFast = 2;
    static constexpr int kSmall = 6;

    explicit Writer(int level = kFast);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Append(std::string_view bytes);
    // The bytes appended since the last Finish or Clear.
    size_t size() const { return size_; }
    // Drops the text built so far.
    void Clear() { Reset(); }
    // Replaces |target|'s text with the one built, and empties this writer for a new text. False
    // (and |target| unchanged) when zlib failed, which it does only when out of memory.
    bool Finish(CPackedText& target);

   private:
    friend class CPackedText;
    // Deflates |size| bytes (and ends the stream when |finish|); false when zlib failed.
    bool Feed(const char* data, size_t size, bool finish);
    // Ends the stream; the deflated text, or false when there is none (below kPackFrom, or failed).
    bool Close(std::string& packed);
    void Reset();

    std::string plain_;   // the text while it is below kPackFrom bytes
    std::string packed_;  // the deflated text from then on
    size_t size_ = 0;     // the plain bytes appended
    struct Stream;
    std::unique_ptr<Stream> stream_;  // null until the text reaches kPackFrom bytes
    int level_;
    bool failed_ = false;
  };

  // The text as it was when View() was called, for reading a piece at a time; a Set meanwhile
  // does not change it.
  class Snapshot {
   public:
    size_t size() const { return size_; }
    // Calls |each| with the text's bytes in order, at most |piece| of them at a time; false when
    // |each| returned false or the packed data is damaged (which a packing of our own never gives).
    bool ForEachPiece(const std::function<bool(std::string_view)>& each, size_t piece = kPiece) const;

   private:
    friend class CPackedText;
    std::shared_ptr<const std::string> plain_;   // one of the two, or neither for an empty text
    std::shared_ptr<const std::string> packed_;
    size_t size_ = 0;
  };

  CPackedText() = default;
  ~CPackedText();
  CPackedText(const CPackedText&) = delete;
  CPackedText& operator=(const CPackedText&) = delete;

  // Replaces the text, and starts packing it (at Writer::kSmall, on its own thread) when it is
  // large enough.
  void Set(std::string text);
  // The text: the one held plain, or the packed one inflated. Never null.
  std::shared_ptr<const std::string> Get() const;
  Snapshot View() const;
  bool empty() const;
  // Waits for a packing under way to end; true when the text is now held packed.
  bool WaitPacked();

 private:
  // On the packing thread: deflates |plain| and, unless the text was replaced meanwhile (another
  // |generation|), keeps the result and lets the plain text go.
  void Pack(std::shared_ptr<const std::string> plain, uint64_t generation);
  void JoinPacker();
  // Replaces the text with |packed|, the deflated form of |size| bytes.
  void SetPacked(std::string packed, size_t size);

  mutable winport::Mutex mu_;
  std::shared_ptr<const std::string> plain_ QX_GUARDED_BY(mu_);   // null once packed
  std::shared_ptr<const std::string> packed_ QX_GUARDED_BY(mu_);  // the deflated text once packed
  size_t size_ QX_GUARDED_BY(mu_) = 0;                            // the plain text's size
  uint64_t generation_ QX_GUARDED_BY(mu_) = 0;                    // counts Set calls
  winport::Mutex packer_mu_;  // orders the starts and joins of packer_
  std::thread packer_ QX_GUARDED_BY(packer_mu_);
};
