#include "mesher/mesh_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/core/files.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Every field of the file is four bytes, little-endian, whatever the host:
// n values of four bytes (floats, integers) from `from` to `out`.
void PutWords(unsigned char* out, const void* from, size_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (n) std::memcpy(out, from, 4 * n);
#else
  const unsigned char* in = static_cast<const unsigned char*>(from);
  for (size_t k = 0; k < n; ++k, in += 4, out += 4) {
    uint32_t v;
    std::memcpy(&v, in, 4);
    for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
  }
#endif
}
static_assert(sizeof(Point3) == 12 && sizeof(MeshFace) == 12, "vertices and faces are three words each");

uint32_t GetU32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t GetI32(const unsigned char* p) { return static_cast<int32_t>(GetU32(p)); }
float GetF32(const unsigned char* p) {
  uint32_t v = GetU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Records are read a slice at a time: no reader holds a copy of the file.
constexpr size_t kSliceBytes = size_t(1) << 16;

// Hands `records` records of `width` bytes of f, from where it stands, to
// fn(index, bytes) a slice at a time; false when the file ends first or fn
// answers false.
template <class Fn>
bool ForEachRecord(std::FILE* f, int64_t records, size_t width, std::vector<unsigned char>& slice, Fn&& fn) {
  const int64_t per = int64_t(slice.size() / width);
  for (int64_t done = 0; done < records;) {
    const int64_t n = std::min(records - done, per);
    if (std::fread(slice.data(), width, size_t(n), f) != size_t(n)) return false;
    for (int64_t k = 0; k < n; ++k)
      if (!fn(done + k, slice.data() + size_t(k) * width)) return false;
    done += n;
  }
  return true;
}

Point3 GetPoint(const unsigned char* p) { return Point3(GetF32(p), GetF32(p + 4), GetF32(p + 8)); }
bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Checks the surface mesh file of `length` bytes that f holds from `start`
// and, with `keep`, reads its arrays into it (left as it was on refusal).
MeshFileStatus ScanMeshFile(std::FILE* f, int64_t start, int64_t length, MeshFrameData* keep,
                            MeshFileLayout* counts) {
  MeshFileLayout layout;
  const MeshFileStatus walked = ReadMeshFrameLayout(f, start, length, layout);
  if (walked != MeshFileStatus::Ok) return walked;
  const int64_t nV = layout.vertices, nC = layout.secondVertices, nF = layout.faces;
  MeshFrameData d;
  // Room only for what the counts say, now that the length agrees with
  // them; none at all for a check. A file there is no memory for throws
  // std::bad_alloc, for the caller's entry point to say.
  std::vector<unsigned char> slice(kSliceBytes);
  if (keep) {
    d.vertices.resize(size_t(nV));
    d.secondVertices.resize(size_t(nC));
    d.mapPoints.resize(size_t(nC));
    d.faces.resize(size_t(nF));
  }
  d.stamp = layout.stamp;
  // A value that is no number is told only after the face indices, as a
  // whole read has always told it.
  bool finite = true;
  auto at = [&](int64_t off) { return std::fseek(f, long(start + off), SEEK_SET) == 0; };
  const bool read =
      at(16) && ForEachRecord(f, nV, 12, slice, [&](int64_t i, const unsigned char* p) {
        const Point3 v = GetPoint(p);
        finite = finite && Finite(v);
        if (keep) d.vertices[size_t(i)] = v;
        return true;
      }) &&
      at(20 + 12 * nV) && ForEachRecord(f, nC, 12, slice, [&](int64_t i, const unsigned char* p) {
        const Point3 v = GetPoint(p);
        finite = finite && Finite(v);
        if (keep) d.secondVertices[size_t(i)] = v;
        return true;
      }) &&
      ForEachRecord(f, nC, 8, slice, [&](int64_t i, const unsigned char* p) {
        const Point2 uv(GetF32(p), GetF32(p + 4));
        finite = finite && std::isfinite(uv.x) && std::isfinite(uv.y);
        if (keep) d.mapPoints[size_t(i)] = uv;
        return true;
      });
  if (!read) return MeshFileStatus::Truncated;  // cut since its length was taken
  bool indexesFit = true;
  const bool facesRead =
      at(24 + 12 * nV + 20 * nC) && ForEachRecord(f, nF, 12, slice, [&](int64_t i, const unsigned char* p) {
        const MeshFace face{GetI32(p), GetI32(p + 4), GetI32(p + 8)};
        for (int32_t idx : face)
          if (idx < 0 || idx >= nV) return indexesFit = false;
        if (keep) d.faces[size_t(i)] = face;
        return true;
      });
  if (!indexesFit) return MeshFileStatus::BadFaceIndex;
  if (!facesRead) return MeshFileStatus::Truncated;
  // The mesher writes no such value; one NaN or infinity would reach every
  // reader's display and bounds.
  if (!finite) return MeshFileStatus::BadValue;
  if (keep) *keep = std::move(d);
  if (counts) *counts = layout;
  return MeshFileStatus::Ok;
}

// Opens a surface mesh file and takes the length of the file opened; a
// folder or a pipe is not opened (a pipe's open would block).
FilePtr OpenMeshFile(const std::string& path, int64_t& length) {
  if (vorel::host::FileSize(path) < 0) return nullptr;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  struct stat st;
  if (!f || ::fstat(::fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  length = int64_t(st.st_size);
  return f;
}

}  // namespace

const char* MeshFileStatusText(MeshFileStatus s) {
  switch (s) {
    case MeshFileStatus::Ok: return "ok";
    case MeshFileStatus::Missing: return "surface mesh file cannot be opened";
    case MeshFileStatus::Truncated: return "surface mesh file is truncated";
    case MeshFileStatus::BadMarker: return "surface mesh file has a wrong marker or version";
    case MeshFileStatus::BadCount: return "surface mesh file has an impossible count";
    case MeshFileStatus::BadFaceIndex: return "surface mesh file has a face index out of range";
    case MeshFileStatus::BadValue: return "surface mesh file has a value that is no finite number";
    case MeshFileStatus::WriteFailed: return "surface mesh file could not be written";
    case MeshFileStatus::TooLarge: return "surface mesh file is longer than a surface mesh can be";
  }
  return "unknown";
}

MeshRecord::MeshRecord() {
  vertices.reserve(10000);
  secondVertices.reserve(10000);
  faces.reserve(20000);
}

void MeshRecord::Clear() {
  vertices.clear();
  secondVertices.clear();
  faces.clear();
}

bool MeshRecord::WriteSurfaceCache(const std::string& path, int /*frame*/, int32_t stamp, int* error,
                                   std::vector<unsigned char>* buffer) const {
  const size_t nV = vertices.size(), nC = secondVertices.size(), nF = faces.size();
  if (MeshFrameFileSize(int64_t(nV), int64_t(nC), int64_t(nF)) > kMaxFileBytes) {
    if (error) *error = EFBIG;  // a file no reader takes is not written
    return false;
  }
  // Every byte below is written, so the room is not cleared first; a
  // caller's buffer keeps its pages from frame to frame.
  std::vector<unsigned char> local;
  std::vector<unsigned char>& buf = buffer ? *buffer : local;
  buf.resize(size_t(MeshFrameFileSize(int64_t(nV), int64_t(nC), int64_t(nF))));
  unsigned char* at = buf.data();
  auto words = [&at](const void* from, size_t n) {
    PutWords(at, from, n);
    at += 4 * n;
  };
  const uint32_t head[4] = {uint32_t(stamp), uint32_t(kFileVersion), kHeadMarker, uint32_t(nV)};
  words(head, 4);
  words(vertices.data(), 3 * nV);
  const uint32_t second = uint32_t(nC);
  words(&second, 1);
  words(secondVertices.data(), 3 * nC);
  // No texture coordinates are computed: the pairs are written as (0, 0)
  // so that the file never carries stray memory.
  std::memset(at, 0, 8 * nC);
  at += 8 * nC;
  const uint32_t faceCount = uint32_t(nF);
  words(&faceCount, 1);
  words(faces.data(), 3 * nF);
  const uint32_t end = kEndMarker;
  words(&end, 1);

  const int failed = vorel::host::WriteFileAside(path, buf.data(), buf.size()).error;
  if (error) *error = failed;
  return failed == 0;
}

MeshFileStatus ReadMeshFrameLayout(std::FILE* f, int64_t start, int64_t length, MeshFileLayout& layout) {
  // Each count is checked against what is left before the next is looked
  // for, so a corrupt count can neither size anything nor send a read past
  // the end.
  unsigned char b[16];
  auto at = [&](int64_t off, size_t n) {
    return std::fseek(f, long(start + off), SEEK_SET) == 0 && std::fread(b, 1, n, f) == n;
  };
  if (length < 16 || !at(0, 16)) return MeshFileStatus::Truncated;
  if (GetI32(&b[4]) != MeshRecord::kFileVersion || GetU32(&b[8]) != MeshRecord::kHeadMarker)
    return MeshFileStatus::BadMarker;
  if (length > MeshRecord::kMaxFileBytes) return MeshFileStatus::TooLarge;
  MeshFileLayout l;
  l.stamp = GetI32(&b[0]);
  l.vertices = GetI32(&b[12]);
  if (l.vertices < 0) return MeshFileStatus::BadCount;
  int64_t pos = 16 + 12 * int64_t(l.vertices);
  if (pos + 4 > length || !at(pos, 4)) return MeshFileStatus::Truncated;
  l.secondVertices = GetI32(b);
  if (l.secondVertices < 0) return MeshFileStatus::BadCount;
  pos += 4 + 20 * int64_t(l.secondVertices);
  if (pos + 4 > length || !at(pos, 4)) return MeshFileStatus::Truncated;
  l.faces = GetI32(b);
  if (l.faces < 0) return MeshFileStatus::BadCount;
  pos += 4 + 12 * int64_t(l.faces);
  if (pos + 4 > length || !at(pos, 4)) return MeshFileStatus::Truncated;
  if (GetU32(b) != MeshRecord::kEndMarker) return MeshFileStatus::BadMarker;
  if (pos + 4 != length) return MeshFileStatus::BadCount;
  layout = l;
  return MeshFileStatus::Ok;
}

MeshFileStatus ReadMeshFrameFile(const std::string& path, MeshFrameData& out) {
  out = MeshFrameData();
  int64_t length = 0;
  FilePtr f = OpenMeshFile(path, length);
  if (!f) return MeshFileStatus::Missing;
  return ScanMeshFile(f.get(), 0, length, &out, nullptr);
}

MeshFileStatus CheckMeshFrameFile(const std::string& path, MeshFileLayout* layout) {
  int64_t length = 0;
  FilePtr f = OpenMeshFile(path, length);
  if (!f) return MeshFileStatus::Missing;
  return ScanMeshFile(f.get(), 0, length, nullptr, layout);
}

bool ReadMeshFrameStamp(const std::string& path, int32_t& stamp) {
  int64_t length = 0;
  FilePtr f = OpenMeshFile(path, length);
  MeshFileLayout layout;
  if (!f || ReadMeshFrameLayout(f.get(), 0, length, layout) != MeshFileStatus::Ok) return false;
  stamp = layout.stamp;
  return true;
}

bool MeshRecord::ReadSurfaceCache(const std::string& path, MeshFileStatus* status) {
  MeshFrameData d;
  MeshFileStatus s = ReadMeshFrameFile(path, d);
  if (status) *status = s;
  Clear();
  if (s != MeshFileStatus::Ok) return false;
  vertices = std::move(d.vertices);
  secondVertices = std::move(d.secondVertices);
  faces = std::move(d.faces);
  return true;
}
