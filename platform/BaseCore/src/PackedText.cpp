#include "BaseCore/PackedText.h"

#include <zlib.h>

#include <algorithm>

namespace {

// Inflates |packed|, the deflated form of |size| bytes, into pieces of up to |room| bytes, each
// handed to |each| in order; false when |each| returned false or the data is damaged or does not
// end where the |size| bytes end. zlib counts in 32 bits: both sides go over a piece at a time.
template <typename Each>
bool InflatePieces(const std::string& packed, size_t size, size_t room, Each each) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::string out(std::max<size_t>(std::min(room, size), 1), '\0');
  size_t in_at = 0;
  size_t total = 0;
  bool ok = true;
  int rc = Z_OK;
  while (ok && rc == Z_OK) {
    if (z.avail_in == 0 && in_at < packed.size()) {
      const size_t piece = std::min(CPackedText::kPiece, packed.size() - in_at);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + in_at));
      z.avail_in = static_cast<uInt>(piece);
      in_at += piece;
    }
    // Once the text is whole, a byte of room tells whether the stream would go on past it.
    const size_t want = total == size ? 1 : std::min(room, size - total);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(want);
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t got = want - z.avail_out;
    if (total + got > size) {
      ok = false;
    } else if (got > 0) {
      total += got;
      ok = each(std::string_view(out.data(), got));
    } else if (rc == Z_OK && z.avail_in == 0 && in_at == packed.size()) {
      ok = false;  // the data ends before its stream does
    }
  }
  inflateEnd(&z);
  return ok && rc == Z_STREAM_END && total == size;
}

}  // namespace

struct CPackedText::Writer::Stream {
  z_stream z{};
};

CPackedText::Writer::Writer(int level) : level_(level) {}

CPackedText::Writer::~Writer() { Reset(); }

void CPackedText::Writer::Reset() {
  if (stream_) deflateEnd(&stream_->z);
  stream_.reset();
  plain_ = std::string();
  packed_ = std::string();
  size_ = 0;
  failed_ = false;
}

void CPackedText::Writer::Append(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  size_ += bytes.size();
  if (stream_) {
    failed_ = !Feed(bytes.data(), bytes.size(), false);
    return;
  }
  plain_.append(bytes);
  if (plain_.size() < kPackFrom) return;
  stream_ = std::make_unique<Stream>();
  if (deflateInit(&stream_->z, level_) != Z_OK) {
    stream_.reset();
    failed_ = true;
    return;
  }
  const std::string plain = std::move(plain_);
  plain_ = std::string();
  failed_ = !Feed(plain.data(), plain.size(), false);
}

bool CPackedText::Writer::Feed(const char* data, size_t size, bool finish) {
  z_stream& z = stream_->z;
  unsigned char buf[64 * 1024];
  size_t at = 0;
  do {
    const size_t piece = std::min(kPiece, size - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + at));
    z.avail_in = static_cast<uInt>(piece);
    at += piece;
    const int flush = finish && at == size ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return false;
      packed_.append(reinterpret_cast<const char*>(buf), sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && rc != Z_STREAM_END) return false;
  } while (at < size);
  return true;
}

bool CPackedText::Writer::Close(std::string& packed) {
  if (failed_ || !stream_ || !Feed(nullptr, 0, true)) return false;
  packed_.shrink_to_fit();
  packed = std::move(packed_);
  return true;
}

bool CPackedText::Writer::Finish(CPackedText& target) {
  const size_t size = size_;
  std::string packed;
  bool ok = !failed_;
  if (ok && !stream_) {
    target.Set(std::move(plain_));
  } else if ((ok = Close(packed))) {
    target.SetPacked(std::move(packed), size);
  }
  Reset();
  return ok;
}

bool CPackedText::Snapshot::ForEachPiece(const std::function<bool(std::string_view)>& each, size_t piece) const {
  if (piece == 0) piece = kPiece;
  if (packed_) return InflatePieces(*packed_, size_, piece, each);
  const std::string_view text = plain_ ? std::string_view(*plain_) : std::string_view();
  for (size_t at = 0; at < text.size(); at += piece) {
    if (!each(text.substr(at, piece))) return false;
  }
  return true;
}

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
  // Deflated a piece at a time, so that a replaced text stops its packing early. This thread has
  // the time to pack it smaller.
  Writer writer(Writer::kSmall);
  const std::string_view text(*plain);
  for (size_t at = 0; at < text.size(); at += kPiece) {
    {
      winport::MutexLock lock(mu_);
      if (generation_ != generation) return;
    }
    writer.Append(text.substr(at, kPiece));
  }
  std::string packed;
  if (!writer.Close(packed)) return;  // zlib failed: the text stays plain
  auto shared = std::make_shared<const std::string>(std::move(packed));
  winport::MutexLock lock(mu_);
  if (generation_ != generation) return;
  packed_ = std::move(shared);
  plain_.reset();  // a reader that holds it keeps it until it is done
}

void CPackedText::SetPacked(std::string packed, size_t size) {
  auto shared = std::make_shared<const std::string>(std::move(packed));
  {
    winport::MutexLock lock(mu_);
    plain_.reset();
    packed_ = std::move(shared);
    size_ = size;
    ++generation_;  // a packing under way of the text replaced stops at its next piece
  }
  JoinPacker();
}

CPackedText::Snapshot CPackedText::View() const {
  Snapshot s;
  winport::MutexLock lock(mu_);
  s.plain_ = plain_;
  s.packed_ = packed_;
  s.size_ = size_;
  return s;
}

std::shared_ptr<const std::string> CPackedText::Get() const {
  const Snapshot s = View();
  if (s.plain_) return s.plain_;
  // Inflated without the lock: a packing or a Set meanwhile does not wait for it.
  auto text = std::make_shared<std::string>();
  text->reserve(s.size_);
  if (!s.ForEachPiece([&](std::string_view piece) {
        text->append(piece);
        return true;
      })) {
    text->clear();  // damaged, which a packing of our own never gives
  }
  return text;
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
