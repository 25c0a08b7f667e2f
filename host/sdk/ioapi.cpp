/*
 * Writes and reads the host's chunk format. Each chunk is a six-byte header followed by its
 * payload: a 16-bit id, then a 32-bit payload length whose top bit marks a payload made of chunks,
 * both little-endian. ISave appends chunks to one growing buffer and patches each length when the
 * chunk closes. ILoad checks the whole chunk tree once when built, then walks it with a stack of
 * frames: OpenChunk pushes a chunk and CloseChunk moves the parent past it. Loaders built from a
 * root ILoad share its bytes and pass refusals, notes and post-load callbacks up to it;
 * ReadChunkFile and WriteChunkFile put a twelve-byte magic-and-version header in front of the
 * chunks on disk.
 */
#include "host/sdk/ioapi.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "host/core/files.h"

namespace {
constexpr uint32_t kContainer = 0x80000000u;
constexpr size_t kHeader = 6;
int g_fail_at = 0;   // 0: off; else the read number that starts failing
int g_reads = 0;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

// Arms the read failure and restarts the count: with nth = 3 the first two ILoad::Read calls
// succeed, and the third and every later one fail until rearmed; 0 turns it off.
void SetLoadReadFailure(int nth) {
  g_fail_at = nth;
  g_reads = 0;
}
int LoadReadFailureArmed() { return g_fail_at; }

// ------------------------------------------------------------------ ISave

void ISave::BeginChunk(uint16_t id) {
  if (!open_.empty()) {
    // The enclosing chunk now holds chunks.
    uint8_t* h = buf_.data() + open_.back();
    Put32(h + 2, Get32(h + 2) | kContainer);
  }
  // The stack holds the header's offset rather than a pointer, because inserting can move buf_'s
  // storage; the length word starts at 0 and EndChunk fills it.
  open_.push_back(buf_.size());
  uint8_t h[kHeader] = {uint8_t(id), uint8_t(id >> 8), 0, 0, 0, 0};
  buf_.insert(buf_.end(), h, h + kHeader);
}

void ISave::EndChunk() {
  if (open_.empty()) return;
  size_t at = open_.back();
  open_.pop_back();
  uint8_t* h = buf_.data() + at;
  uint32_t flag = Get32(h + 2) & kContainer;
  // The length counts the payload only: a chunk opened at offset 10 with the buffer at 20 on close
  // gets 20 - 10 - 6 = 4, and the container flag set by a child is kept. An unmatched EndChunk
  // does nothing.
  Put32(h + 2, uint32_t(buf_.size() - at - kHeader) | flag);
}

IOResult ISave::Write(const void* buf, uint32_t nbytes, uint32_t* nwrit) {
  if (nwrit) *nwrit = 0;
  if (nbytes && !buf) return IO_ERROR;
  const auto* p = static_cast<const uint8_t*>(buf);
  buf_.insert(buf_.end(), p, p + nbytes);
  if (nwrit) *nwrit = nbytes;
  return IO_OK;
}

// A null string is written as an empty one; the terminating zero is always stored, so "ab" takes 3
// bytes.
IOResult ISave::WriteCString(const char* s) {
  if (!s) s = "";
  return Write(s, uint32_t(std::strlen(s) + 1));
}

// ------------------------------------------------------------------ ILoad

bool ILoad::CheckRange(const std::vector<uint8_t>& b, size_t begin, size_t end, int depth) {
  // Validates every header in the range, recursing into containers, so OpenChunk can later trust
  // the lengths. A cut-off header, a payload longer than what its parent has left, or nesting
  // deeper than 64 makes the whole buffer invalid.
  if (depth > 64) return false;
  size_t pos = begin;
  while (pos < end) {
    if (end - pos < kHeader) return false;
    uint32_t raw = Get32(b.data() + pos + 2);
    size_t len = raw & ~kContainer;
    size_t body = pos + kHeader;
    if (len > end - body) return false;
    if ((raw & kContainer) && !CheckRange(b, body, body + len, depth + 1)) return false;
    pos = body + len;
  }
  return true;
}

ILoad::ILoad(std::vector<uint8_t> bytes)
    : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {
  valid_ = CheckRange(*bytes_, 0, bytes_->size(), 0);
  // The root frame spans all bytes as a container with id 0. An invalid buffer still gets it, but
  // every OpenChunk and Read then fails.
  frames_.push_back({0, bytes_->size(), 0, true, 0});
}

void ILoad::SetRefusal(const std::string& why) {
  if (root_) root_->SetRefusal(why);
  else refusal_ = why;
}

void ILoad::AddNote(ReferenceTarget* about, const std::string& text) {
  if (root_) root_->AddNote(about, text);
  else notes_.emplace_back(about, text);
}

ILoad::ILoad(ILoad* root, size_t begin, size_t end) : bytes_(root->bytes_), root_(root) {
  valid_ = root->valid_;
  // The payload of a container holds chunks; anything else is data.
  bool container = begin >= kHeader && (Get32(bytes_->data() + begin - 4) & kContainer);
  frames_.push_back({begin, end, begin, container, 0});
}

IOResult ILoad::OpenChunk() {
  if (!valid_) return IO_ERROR;
  Frame& f = frames_.back();
  // A data chunk has no children: opening one inside an empty chunk answers IO_END, and inside a
  // chunk with bytes it answers IO_ERROR.
  if (!f.container) return f.begin == f.end ? IO_END : IO_ERROR;
  if (f.pos >= f.end) return IO_END;
  const uint8_t* h = bytes_->data() + f.pos;
  uint32_t raw = Get32(h + 2);
  size_t body = f.pos + kHeader;
  // The parent's position stays put until CloseChunk moves it to this chunk's end, so a child left
  // partly read is still skipped whole.
  Frame c{body, body + (raw & ~kContainer), body, (raw & kContainer) != 0, Get16(h)};
  frames_.push_back(c);
  return IO_OK;
}

uint16_t ILoad::CurChunkID() const { return frames_.size() > 1 ? frames_.back().id : 0; }

uint32_t ILoad::CurChunkLength() const {
  return uint32_t(frames_.back().end - frames_.back().begin);
}

// Answers 0, opening nothing, at a container's end, in a data chunk or for an invalid buffer.
uint16_t ILoad::PeekNextChunkID() {
  const Frame& f = frames_.back();
  if (!valid_ || !f.container || f.pos >= f.end) return 0;
  return Get16(bytes_->data() + f.pos);
}

IOResult ILoad::CloseChunk() {
  // The root frame is never popped.
  if (frames_.size() < 2) return IO_ERROR;
  size_t end = frames_.back().end;
  frames_.pop_back();
  frames_.back().pos = end;
  return IO_OK;
}

IOResult ILoad::Read(void* buf, uint32_t nbytes, uint32_t* nread) {
  if (nread) *nread = 0;
  if (g_fail_at > 0 && ++g_reads >= g_fail_at) return IO_ERROR;
  Frame& f = frames_.back();
  if (f.container || !valid_) return IO_ERROR;
  size_t avail = f.end - f.pos;
  // A short read copies what is left, advances to the end and still fails: with 3 bytes left and 8
  // asked, nread is 3 and the result is IO_ERROR.
  size_t n = std::min<size_t>(avail, nbytes);
  if (n) std::memcpy(buf, bytes_->data() + f.pos, n);
  f.pos += n;
  if (nread) *nread = uint32_t(n);
  return n == nbytes ? IO_OK : IO_ERROR;
}

IOResult ILoad::ReadCStringChunk(std::string& s) {
  Frame& f = frames_.back();
  if (f.container) return IO_ERROR;
  // Takes the rest of the data chunk and cuts it at the first zero. An empty remainder gives ""
  // without calling Read, so it does not count toward an armed failure.
  std::string out(f.end - f.pos, '\0');
  if (!out.empty() && Read(&out[0], uint32_t(out.size())) != IO_OK) return IO_ERROR;
  size_t z = out.find('\0');
  if (z != std::string::npos) out.resize(z);
  s = out;
  return IO_OK;
}

void ILoad::RegisterPostLoadCallback(PostLoadCallback* cb, int priority) {
  if (root_) {
    root_->RegisterPostLoadCallback(cb, priority);
    return;
  }
  // At the root a null callback is dropped, and a negative priority takes the callback's own.
  if (!cb) return;
  plcbs_.push_back({priority >= 0 ? priority : cb->Priority(), cb});
}

bool CheckChunkFileHeader(const std::vector<uint8_t>& file, const char (&magic)[8], uint32_t version,
                          const std::string& path, const std::string& kind, const std::string& name,
                          std::string& err) {
  // Fewer than 12 bytes or a different magic means another kind of file; the version is checked
  // only after that.
  if (file.size() < 12 || std::memcmp(file.data(), magic, 8) != 0) {
    err = path + " is not " + kind;
    return false;
  }
  uint32_t stored = 0;
  // The version is compared in the host's byte order, which is how WriteChunkFile writes it.
  std::memcpy(&stored, file.data() + 8, 4);
  if (stored != version) {
    err = path + ": unsupported " + name + " version " + std::to_string(stored);
    return false;
  }
  return true;
}

bool ReadChunkFile(const std::string& path, const char (&magic)[8], uint32_t version, const std::string& kind,
                   const std::string& name, std::vector<uint8_t>& chunks, std::string& err) {
  chunks.clear();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    err = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // The header first: a file of another kind is never read further, however
  // long it is.
  uint8_t head[12];
  // A file shorter than 12 bytes yields a short got, which the header check refuses.
  const size_t got = std::fread(head, 1, sizeof head, f.get());
  if (!CheckChunkFileHeader(std::vector<uint8_t>(head, head + got), magic, version, path, kind, name, err))
    return false;
  struct stat st;
  if (::fstat(::fileno(f.get()), &st) != 0) {
    err = "cannot read " + path;
    return false;
  }
  const int64_t length = int64_t(st.st_size);
  if (length > kMaxChunkFileBytes) {
    err = path + " is too large for a " + name + " (" + std::to_string(length) + " bytes)";
    return false;
  }
  try {
    // The stream already stands past the header, so only the length minus 12 is left to read.
    chunks.resize(size_t(std::max<int64_t>(length - 12, 0)));
  } catch (const std::bad_alloc&) {
    err = path + ": not enough memory to read it";
    return false;
  }
  // A file that shrank after the fstat reads short and fails, leaving chunks empty.
  if (std::fread(chunks.data(), 1, chunks.size(), f.get()) != chunks.size() || std::ferror(f.get())) {
    chunks.clear();
    err = "cannot read " + path;
    return false;
  }
  return true;
}

bool WriteChunkFile(const std::string& path, const char (&magic)[8], uint32_t version, const ISave& chunks,
                    std::string& err) {
  const std::vector<uint8_t>& bytes = chunks.Bytes();
  // The limit counts the 12 header bytes as well as the chunks.
  if (int64_t(bytes.size()) + 12 > kMaxChunkFileBytes) {
    err = "cannot write " + path + ": " + std::strerror(EFBIG) + "; the old file is kept";
    return false;
  }
  // What a save killed part-way left beside the file goes with the next save.
  vorel::host::RemoveDeadSideFiles(path);
  const vorel::host::AsideWrite w =
      vorel::host::WriteFileAside(path, [&](std::FILE* f) {
        return std::fwrite(magic, 1, 8, f) == 8 && std::fwrite(&version, 4, 1, f) == 1 &&
               std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      });
  // WriteFileAside reports the callback's outcome in w.error; 0 means the new file is in place.
  if (w.error == 0) return true;
  err = "cannot write " + path + ": " + std::strerror(w.error) + "; the old file is kept";
  return false;
}
