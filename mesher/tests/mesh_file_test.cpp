/*
 * Writes surface mesh files from a MeshRecord and reads them back through ReadSurfaceCache,
 * ReadMeshFrameFile, CheckMeshFrameFile and ReadMeshFrameStamp, checking each four-byte word at
 * its offset. For the one-triangle record the words lie as follows: stamp 0, version 4, head
 * marker 8, vertex count 12, vertices 16 to 52, second count 52, second vertices 56 to 92, texture
 * pairs 92 to 116, face count 116, the face 120 to 132, and the end marker at 132. The refusal
 * cases cut or patch those words in a good file. The failed-write cases use process resource
 * limits so that the write fails partway.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mesher/mesh_record.h"

namespace {

// Each test removes the files it makes before it ends.
std::string TempPath(const char* name) {
  return std::string(VOREL_BINARY_DIR) + "/mesher_test_" + name;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Reads little-endian whatever the host, as the writer stores every word.
uint32_t U32At(const std::vector<unsigned char>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void PutU32At(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Three vertices, three second vertices and one face: 28 + 36 + 60 + 12 = 136 bytes.
MeshRecord OneTriangle() {
  MeshRecord m;
  m.vertices = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.5f}};
  m.secondVertices.assign(3, Point3(0.0f, 0.0f, 0.0f));
  m.faces = {{0, 1, 2}};
  return m;
}

}  // namespace

// Four head words plus the second count, the face count and the end marker come to 7 words, or 28
// bytes. The frame argument 7 is not stored anywhere.
TEST(MeshFile, EmptyMeshIsTwentyEightBytesWithMarkers) {
  MeshRecord m;
  const std::string p = TempPath("empty.bin");
  ASSERT_TRUE(m.WriteSurfaceCache(p, 7, 0));
  auto b = ReadBytes(p);
  ASSERT_EQ(b.size(), 28u);
  EXPECT_EQ(U32At(b, 0), 0u);  // stamp 0 is written as 0
  EXPECT_EQ(U32At(b, 4), 2u);
  EXPECT_EQ(U32At(b, 8), 0xBACABACAu);
  EXPECT_EQ(U32At(b, 12), 0u);
  EXPECT_EQ(U32At(b, 16), 0u);
  EXPECT_EQ(U32At(b, 20), 0u);
  EXPECT_EQ(U32At(b, 24), 0xDEDEDEDEu);
  MeshRecord back;
  EXPECT_TRUE(back.ReadSurfaceCache(p));
  EXPECT_EQ(back.VertexCount(), 0);
  std::remove(p.c_str());
}

TEST(MeshFile, OneTriangleLayoutAndRoundTrip) {
  MeshRecord m = OneTriangle();
  m.secondVertices[1] = Point3(0.25f, -2.0f, 3.0f);
  const std::string p = TempPath("tri.bin");
  ASSERT_TRUE(m.WriteSurfaceCache(p, 0, 123456));
  auto b = ReadBytes(p);
  ASSERT_EQ(b.size(), 136u);
  EXPECT_EQ(int64_t(b.size()), MeshFrameFileSize(3, 3, 1));
  EXPECT_EQ(U32At(b, 0), 123456u);
  EXPECT_EQ(U32At(b, 12), 3u);
  // 16 bytes of head plus 12 * 3 bytes of vertices.
  EXPECT_EQ(U32At(b, 52), 3u);  // second count after 3 vertices
  // Texture pairs are zero, never stray memory.
  for (size_t at = 92; at < 116; at += 4) EXPECT_EQ(U32At(b, at), 0u);
  EXPECT_EQ(U32At(b, 116), 1u);
  EXPECT_EQ(U32At(b, 120), 0u);
  EXPECT_EQ(U32At(b, 124), 1u);
  EXPECT_EQ(U32At(b, 128), 2u);
  EXPECT_EQ(U32At(b, 132), 0xDEDEDEDEu);

  MeshFrameData d;
  ASSERT_EQ(ReadMeshFrameFile(p, d), MeshFileStatus::Ok);
  EXPECT_EQ(d.stamp, 123456);
  EXPECT_EQ(d.vertices, m.vertices);
  EXPECT_EQ(d.secondVertices, m.secondVertices);
  EXPECT_EQ(d.faces, m.faces);
  ASSERT_EQ(d.mapPoints.size(), 3u);
  int32_t stamp = 0;
  EXPECT_TRUE(ReadMeshFrameStamp(p, stamp));
  EXPECT_EQ(stamp, 123456);

  // Writing the read record again gives the same bytes, also through a
  // kept buffer that last held a larger file (nothing of it stays).
  MeshRecord back;
  ASSERT_TRUE(back.ReadSurfaceCache(p));
  const std::string p2 = TempPath("tri2.bin");
  // Larger than the 136-byte file and full of 0xFF: the writer shrinks it and writes every byte,
  // so none of the 0xFF survives.
  std::vector<unsigned char> kept(500, 0xFF);
  ASSERT_TRUE(back.WriteSurfaceCache(p2, 0, 123456, nullptr, &kept));
  EXPECT_EQ(ReadBytes(p2), b);
  EXPECT_EQ(kept, b);
  std::remove(p.c_str());
  std::remove(p2.c_str());
}

TEST(MeshFile, ClearKeepsBounds) {
  MeshRecord m = OneTriangle();
  m.boundsMin = Point3(1.0f, 2.0f, 3.0f);
  m.Clear();
  EXPECT_EQ(m.VertexCount(), 0);
  EXPECT_EQ(m.FaceCount(), 0);
  EXPECT_TRUE(m.secondVertices.empty());
  EXPECT_EQ(m.boundsMin, Point3(1.0f, 2.0f, 3.0f));
  MeshRecord fresh;
  EXPECT_EQ(fresh.boundsMin, Point3(1e6f, 1e6f, 1e6f));
  EXPECT_EQ(fresh.boundsMax, Point3(-1e6f, -1e6f, -1e6f));
}

TEST(MeshFile, ReaderRefusesBadFiles) {
  const std::string p = TempPath("bad.bin");
  ASSERT_TRUE(OneTriangle().WriteSurfaceCache(p, 0, 5));
  const auto good = ReadBytes(p);
  MeshRecord m;
  MeshFileStatus s;

  EXPECT_FALSE(m.ReadSurfaceCache(TempPath("does_not_exist.bin"), &s));
  EXPECT_EQ(s, MeshFileStatus::Missing);

  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    MeshFileStatus expect;
  };
  std::vector<Case> cases;
  // Cuts at 0, 3 and 15 fall inside the head. The others end before the offset that the counts
  // read so far require: at 120 the face count is read, but the file then needs 136 bytes.
  for (size_t cut : {0, 3, 15, 40, 60, 100, 120, 135})
    cases.push_back({"truncated", std::vector<unsigned char>(good.begin(), good.begin() + long(cut)),
                     MeshFileStatus::Truncated});
  auto patched = [&](size_t at, uint32_t v) {
    auto b = good;
    PutU32At(b, at, v);
    return b;
  };
  cases.push_back({"head marker", patched(8, 0xBACABACBu), MeshFileStatus::BadMarker});
  cases.push_back({"version", patched(4, 3), MeshFileStatus::BadMarker});
  cases.push_back({"end marker", patched(132, 0), MeshFileStatus::BadMarker});
  cases.push_back({"negative nV", patched(12, uint32_t(-1)), MeshFileStatus::BadCount});
  // With 12 * 0x7FFFFFFF bytes of vertices the counts outrun this 136-byte file. The length limit
  // is judged on the file's real length, so the status is Truncated, not TooLarge.
  cases.push_back({"huge nV", patched(12, 0x7FFFFFFFu), MeshFileStatus::Truncated});
  cases.push_back({"negative nC", patched(52, uint32_t(-5)), MeshFileStatus::BadCount});
  cases.push_back({"huge nF", patched(116, 0x40000000u), MeshFileStatus::Truncated});
  // Index 3 equals the vertex count, one past the last valid index.
  cases.push_back({"face index high", patched(128, 3), MeshFileStatus::BadFaceIndex});
  cases.push_back({"face index negative", patched(120, uint32_t(-1)), MeshFileStatus::BadFaceIndex});
  cases.push_back({"vertex NaN", patched(16, 0x7FC00000u), MeshFileStatus::BadValue});
  // Offset 60 holds the y of the first second vertex.
  cases.push_back({"second vertex infinite", patched(60, 0xFF800000u), MeshFileStatus::BadValue});
  auto longer = good;
  longer.push_back(0);
  // Every count and marker agrees, but the end marker is not the last word.
  cases.push_back({"trailing bytes", longer, MeshFileStatus::BadCount});

  // Each case starts from a full record, so the zero counts show that a refused read empties it.
  for (const Case& c : cases) {
    WriteBytes(p, c.bytes);
    m = OneTriangle();
    EXPECT_FALSE(m.ReadSurfaceCache(p, &s)) << c.what;
    EXPECT_EQ(s, c.expect) << c.what << " size " << c.bytes.size();
    EXPECT_EQ(m.VertexCount(), 0) << c.what;
    EXPECT_EQ(m.FaceCount(), 0) << c.what;
  }
  // Counts that fill a file of 24 GB exactly (sparse: no room on disk) are
  // refused by its length before anything is sized to them.
  auto huge = std::vector<unsigned char>(good.begin(), good.begin() + 16);
  PutU32At(huge, 12, 2000000000u);
  WriteBytes(p, huge);
  const int64_t length = MeshFrameFileSize(2000000000, 0, 0);
  ASSERT_EQ(::truncate(p.c_str(), off_t(length)), 0);
  {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(length - 4);
    const uint32_t end = MeshRecord::kEndMarker;
    f.write(reinterpret_cast<const char*>(&end), 4);
  }
  EXPECT_FALSE(m.ReadSurfaceCache(p, &s));
  EXPECT_EQ(s, MeshFileStatus::TooLarge);
  EXPECT_EQ(CheckMeshFrameFile(p), MeshFileStatus::TooLarge);
  int32_t stamp = 0;
  EXPECT_FALSE(ReadMeshFrameStamp(p, stamp));
  std::remove(p.c_str());
}

// The large record needs 28 + 12000 + 20000 bytes, far above the 256-byte limit set below.
TEST(MeshFile, FailedWriteKeepsEarlierFile) {
  const std::string p = TempPath("keep.bin");
  ASSERT_TRUE(OneTriangle().WriteSurfaceCache(p, 0, 9));
  const auto before = ReadBytes(p);
  MeshRecord big;
  big.vertices.assign(1000, Point3(1, 2, 3));
  big.secondVertices = big.vertices;
  // The side file cannot be made (the process may open no more files: the
  // limit holds for root too): the earlier file at the same path stays as it
  // was.
  struct rlimit files;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  // dup returns the lowest free descriptor. With the soft limit set to that number, no new
  // descriptor can be opened.
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  struct rlimit none = files;
  none.rlim_cur = rlim_t(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  int why = 0;
  const bool madeIt = big.WriteSurfaceCache(p, 0, 1, &why);
  ::setrlimit(RLIMIT_NOFILE, &files);
  EXPECT_FALSE(madeIt);
  EXPECT_EQ(why, EMFILE);
  EXPECT_EQ(ReadBytes(p), before);
  // The disk fills in the middle of the write (a file size limit stands in
  // for it, and holds for root too): the earlier file stays, no side file
  // is left.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 256;
  // Ignoring SIGXFSZ makes the write past the limit fail with an error instead of ending the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool wrote = big.WriteSurfaceCache(p, 0, 1);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(ReadBytes(p), before);
  // No file may remain at the path with .part appended.
  EXPECT_FALSE(std::ifstream(p + ".part").good());
  std::remove(p.c_str());
}
