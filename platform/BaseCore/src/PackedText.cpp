#include "BaseCore/PackedText.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>

namespace {

// Deflated a piece at a time, so that a replaced text stops its packing early.
constexpr size_t kPiece = 256 * 1024;

// The fastest level: these texts are mostly names, numbers and addresses repeated from record to
// record, which it already shrinks several times over.
constexpr int kLevel = 1;

// Deflates |plain| into |packed|; false when zlib fails or |still_wanted| turns false.
template <typename StillWanted>
bool Deflate(const std::string& plain, std::string& packed, StillWanted still_wanted) {
  z_stream z{};
  if (deflateInit(&z, kLevel) != Z_OK) return false;
  std::string out;
  out.reserve(plain.size() / 4 + 64);
  unsigned char buf[64 * 1024];
  size_t at = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (!still_wanted()) break;
    const size_t piece = std::min(kPiece, plain.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data() + at));
    z.avail_in = static_cast<uInt>(piece);
    at += piece;
    const int flush = at == plain.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) break;
      out.append(reinterpret_cast<const char*>(buf), sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_ERROR) break;
  }
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return false;
  out.shrink_to_fit();
  packed = std::move(out);
  return true;
}

// Inflates |packed| into a text of |size| bytes; an empty text when the data is damaged, which a
// packing of our own never gives.
std::string Inflate(const std::string& packed, size_t size) {
  std::string plain(size, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::string();
  // zlib counts in 32 bits: both sides are handed over a piece at a time.
  size_t in_at = 0;
  size_t out_at = 0;
  unsigned char past_end;  // room the stream must not use: it ends where the text ends
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0 && in_at < packed.size()) {
      const size_t piece = std::min(kPiece, packed.size() - in_at);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + in_at));
      z.avail_in = static_cast<uInt>(piece);
      in_at += piece;
    }
    if (z.avail_out == 0) {
      if (out_at == size) {
        z.next_out = &past_end;
        z.avail_out = 1;
      } else {
        const size_t piece = std::min(kPiece, size - out_at);
        z.next_out = reinterpret_cast<Bytef*>(plain.data() + out_at);
        z.avail_out = static_cast<uInt>(piece);
        out_at += piece;
      }
    }
    rc = inflate(&z, Z_NO_FLUSH);
  }
  const bool whole = rc == Z_STREAM_END && z.total_out == size;
  inflateEnd(&z);
  return whole ? plain : std::string();
}

}  // namespace

CPackedText::~CPackedText() { JoinPacker(); }

void CPackedText::JoinPacker() {
  winport::MutexLock starts(packer_mu_);
  if (packer_.joinable()) packer_.join();
}

void CPackedText::Set(std::string text) {
  auto plain = std::make_shared<const std::string>(std::move(text));
  uint64_t generation = 0;
  {
    winport::MutexLock lock(mu_);
    plain_ = plain;
    packed_.reset();
    size_ = plain->size();
    generation = ++generation_;
  }
  winport::MutexLock starts(packer_mu_);
  // A packing of the text just replaced sees the new generation and stops at its next piece.
  if (packer_.joinable()) packer_.join();
  if (plain->size() < kPackFrom) return;
  packer_ = std::thread([this, plain = std::move(plain), generation]() mutable { Pack(std::move(plain), generation); });
}

void CPackedText::Pack(std::shared_ptr<const std::string> plain, uint64_t generation) {
  std::string packed;
  const bool done = Deflate(*plain, packed, [&] {
    winport::MutexLock lock(mu_);
    return generation_ == generation;
  });
  if (!done) return;  // replaced, or zlib failed: the text stays plain
  auto shared = std::make_shared<const std::string>(std::move(packed));
  winport::MutexLock lock(mu_);
  if (generation_ != generation) return;
  packed_ = std::move(shared);
  plain_.reset();  // a reader that holds it keeps it until it is done
}

std::shared_ptr<const std::string> CPackedText::Get() const {
  std::shared_ptr<const std::string> packed;
  size_t size = 0;
  {
    winport::MutexLock lock(mu_);
    if (plain_) return plain_;
    packed = packed_;
    size = size_;
  }
  // Inflated without the lock: a packing or a Set meanwhile does not wait for it.
  return std::make_shared<const std::string>(packed ? Inflate(*packed, size) : std::string());
}

bool CPackedText::empty() const {
  winport::MutexLock lock(mu_);
  return size_ == 0;
}

bool CPackedText::WaitPacked() {
  JoinPacker();
  winport::MutexLock lock(mu_);
  return !plain_ && size_ > 0;
}
