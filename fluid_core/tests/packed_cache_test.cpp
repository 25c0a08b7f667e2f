// Packing a cache into one file and unpacking it: byte-for-byte round trip,
// the stamp rule, and refusal of damaged files before anything is written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "fluid_core/packed_cache.h"
#include "host/tests/core/memory_limit.h"
#include "mesher/mesh_record.h"
#include "solver_test_util.h"

using solver_test::ReadAll;
using solver_test::WriteAll;

namespace {
struct Cache {
  std::unique_ptr<FluidSolver> solver;
  FrameCache& fc() { return solver->frameCache; }
};

Cache MakeCache(const std::string& dir, const std::string& name) {
  Cache c{std::unique_ptr<FluidSolver>(solver_test::MakeSolver(216.0))};
  c.fc().cacheRoot = dir;
  c.fc().systemName = name;
  vorel::host::MakeDirectories(c.fc().SystemFolder());
  vorel::host::MakeDirectories(c.fc().SurfaceFolder());
  return c;
}

// Frames 0..frames-1 (frame i holds i particles, stamp `stamp`) and mesh
// files 0..meshes-1 of distinct lengths (mesh j holds j + 1 vertices).
void Fill(Cache& c, int frames, int meshes, int32_t stamp = 777) {
  c.solver->stamp = stamp;
  for (int i = 0; i < frames; ++i) {
    solver_test::Put(*c.solver, Vec3f(0.1f * i, 0.0f, 0.0f));
    ASSERT_GT(c.fc().WriteFrame(i, i, stamp, 216.0, *c.solver), 0);
  }
  for (int j = 0; j < meshes; ++j) {
    MeshRecord m;
    m.vertices.assign(size_t(j + 1), Point3(0.5f * float(j), 1.0f, 2.0f));
    m.secondVertices.assign(size_t(j + 1), Point3());
    ASSERT_TRUE(m.WriteSurfaceCache(c.fc().MeshPath(j), j, stamp));
  }
}

// A pack of three frames and two surfaces (Fill), written in `dir`: its bytes.
void SamplePack(const std::string& dir, const std::string& name, std::vector<unsigned char>& bytes) {
  Cache c = MakeCache(dir, name);
  Fill(c, 3, 2);
  const std::string good = dir + "/good.Vor";
  ASSERT_TRUE(c.fc().Pack(good, 2, 1));
  bytes = ReadAll(good);
}

// `bytes` with `v` written at `offset`.
template <class T>
std::vector<unsigned char> Patched(std::vector<unsigned char> bytes, int64_t offset, T v) {
  std::memcpy(bytes.data() + offset, &v, sizeof v);
  return bytes;
}

std::vector<int32_t> Words(const std::vector<unsigned char>& b, size_t first, size_t n) {
  std::vector<int32_t> w(n);
  std::memcpy(w.data(), b.data() + 4 * first, 4 * n);
  return w;
}

// A file of `length` bytes that holds `head` and zeros after it, sparse:
// it takes no room on disk.
void Sparse(const std::string& path, const std::vector<unsigned char>& head, int64_t length) {
  WriteAll(path, head);
  ASSERT_EQ(truncate(path.c_str(), off_t(length)), 0) << path;
}

template <class T>
void Put(std::vector<unsigned char>& bytes, const T& v) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
  bytes.insert(bytes.end(), p, p + sizeof v);
}

PackedCacheStatus Unpack(const std::string& path, Cache& to, UnpackedCache& out) {
  PackedCacheIndex index;
  PackedCacheStatus s = ReadPackedCacheIndex(path, index);
  if (s != PackedCacheStatus::kOk) return s;
  return UnpackPackedCache(path, index, to.fc(), out);
}
}  // namespace

TEST(PackedCache, CountsFollowSolvedAndMeshedFrames) {
  const std::string dir = solver_test::ScratchDir("pack_counts");
  Cache c = MakeCache(dir, "a");
  Fill(c, 10, 15);
  const std::string p = dir + "/a.Vor";
  ASSERT_TRUE(c.fc().Pack(p, 9, 4));
  auto b = ReadAll(p);
  EXPECT_EQ(Words(b, 0, 3), (std::vector<int32_t>{int32_t(0x6DD41E2D), 10, 5}));
  std::vector<int32_t> meshLengths;
  for (int j = 1; j <= 5; ++j) meshLengths.push_back(int32_t(MeshFrameFileSize(j, j, 0)));
  EXPECT_EQ(Words(b, 3 + 10, 5), meshLengths);
  // The first frame file follows the tables whole.
  EXPECT_EQ(Words(b, 3 + 15, 1)[0], int32_t(FluidSolver::kFrameTag));

  ASSERT_TRUE(c.fc().Pack(p, 9, 14));
  EXPECT_EQ(Words(ReadAll(p), 2, 1)[0], 10);  // meshes never beyond the frames
  ASSERT_TRUE(c.fc().Pack(p, -1, -1));
  EXPECT_EQ(ReadAll(p).size(), 12u);  // an empty system
}

TEST(PackedCache, UnpackReproducesEveryFileByteForByte) {
  const std::string dir = solver_test::ScratchDir("pack_round");
  Cache from = MakeCache(dir, "from");
  Fill(from, 6, 4);
  std::remove(from.fc().MeshPath(2).c_str());  // a missing mesh packs as an empty entry
  const std::string p = dir + "/x.Vor";
  ASSERT_TRUE(from.fc().Pack(p, 5, 3));

  Cache to = MakeCache(dir + "/elsewhere", "to");
  UnpackedCache u;
  ASSERT_EQ(Unpack(p, to, u), PackedCacheStatus::kOk);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ReadAll(to.fc().FramePath(i)), ReadAll(from.fc().FramePath(i))) << i;
  for (int j : {0, 1, 3}) EXPECT_EQ(ReadAll(to.fc().MeshPath(j)), ReadAll(from.fc().MeshPath(j))) << j;
  EXPECT_FALSE(vorel::host::FileExists(to.fc().MeshPath(2)));
  EXPECT_EQ(u.frameParticleCount, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(u.lastSolved, 5);
  EXPECT_EQ(u.frameMeshed, (std::vector<uint8_t>{1, 1, 0, 1}));
  EXPECT_EQ(u.lastMeshed, 2);  // three meshes flagged
  EXPECT_EQ(u.stamp, 777);
  EXPECT_DOUBLE_EQ(u.particlesPerVolume, 216.0);
}

TEST(PackedCache, ForeignStampFrameIsWrittenButNotCounted) {
  const std::string dir = solver_test::ScratchDir("pack_stamp");
  Cache c = MakeCache(dir, "s");
  Fill(c, 5, 5);
  ASSERT_GT(c.fc().WriteFrame(4, 3, 999, 216.0, *c.solver), 0);  // another simulation's frame
  const std::string p = dir + "/s.Vor";
  ASSERT_TRUE(c.fc().Pack(p, 4, 4));
  Cache to = MakeCache(dir, "t");
  UnpackedCache u;
  ASSERT_EQ(Unpack(p, to, u), PackedCacheStatus::kOk);
  EXPECT_TRUE(vorel::host::FileExists(to.fc().FramePath(4)));
  EXPECT_EQ(u.frameParticleCount[4], 0);
  EXPECT_EQ(u.lastSolved, 3);
  EXPECT_EQ(u.frameMeshed, (std::vector<uint8_t>{1, 1, 1, 1, 0}));  // mesh 4 beyond lastSolved
  EXPECT_TRUE(vorel::host::FileExists(to.fc().MeshPath(4)));
  EXPECT_EQ(u.stamp, 777);
  EXPECT_EQ(u.lastCount, 3);
}

TEST(PackedCache, EmptyEntriesAreNoFrames) {
  const std::string dir = solver_test::ScratchDir("pack_empty");
  Cache c = MakeCache(dir, "e");
  Fill(c, 3, 0);
  std::remove(c.fc().FramePath(0).c_str());
  std::remove(c.fc().FramePath(2).c_str());
  const std::string p = dir + "/e.Vor";
  ASSERT_TRUE(c.fc().Pack(p, 2, -1));
  Cache to = MakeCache(dir, "to");
  WriteAll(to.fc().FramePath(2), {1, 2, 3});  // stale file of the cache being replaced
  UnpackedCache u;
  ASSERT_EQ(Unpack(p, to, u), PackedCacheStatus::kOk);
  EXPECT_EQ(u.lastSolved, 1);
  EXPECT_EQ(u.frameParticleCount, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_FALSE(vorel::host::FileExists(to.fc().FramePath(0)));
  EXPECT_FALSE(vorel::host::FileExists(to.fc().FramePath(2)));
}

TEST(PackedCache, DamagedFilesAreRefusedBeforeAnythingIsWritten) {
  const std::string dir = solver_test::ScratchDir("pack_bad");
  std::vector<unsigned char> bytes;
  ASSERT_NO_FATAL_FAILURE(SamplePack(dir, "b", bytes));
  auto withWord = [&](size_t word, int32_t v) { return Patched(bytes, int64_t(4 * word), v); };
  struct Bad {
    const char* what;
    std::vector<unsigned char> bytes;
    PackedCacheStatus status;
  };
  const std::vector<Bad> cases = {
      {"wrong magic", withWord(0, 0x5E1379D3), PackedCacheStatus::kWrongMagic},
      {"too short for the magic", {0x2D, 0x1E}, PackedCacheStatus::kWrongMagic},
      {"too many frames", withWord(1, 10001), PackedCacheStatus::kBadCounts},
      {"negative meshes", withWord(2, -1), PackedCacheStatus::kBadCounts},
      {"frame shorter than its header", withWord(3, 15), PackedCacheStatus::kBadLength},
      {"negative mesh length", withWord(6, -4), PackedCacheStatus::kBadLength},
      {"length beyond the file", withWord(4, 1 << 30), PackedCacheStatus::kTruncated},
      {"cut off", std::vector<unsigned char>(bytes.begin(), bytes.end() - 1), PackedCacheStatus::kTruncated},
      {"cut in the tables", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 18),
       PackedCacheStatus::kTruncated},
      {"extra bytes", [&] { auto b = bytes; b.push_back(0); return b; }(), PackedCacheStatus::kTrailingBytes},
  };
  Cache to = MakeCache(dir, "to");
  const std::vector<unsigned char> existing = {9, 9, 9};
  WriteAll(to.fc().FramePath(0), existing);
  for (const Bad& b : cases) {
    const std::string p = dir + "/bad.Vor";
    WriteAll(p, b.bytes);
    PackedCacheIndex index;
    EXPECT_EQ(ReadPackedCacheIndex(p, index), b.status) << b.what;
    EXPECT_EQ(index.frames, 0) << b.what;
    EXPECT_EQ(ReadAll(to.fc().FramePath(0)), existing) << b.what;
  }
  PackedCacheIndex index;
  EXPECT_EQ(ReadPackedCacheIndex(dir + "/none.Vor", index), PackedCacheStatus::kCannotOpen);
}

TEST(PackedCache, UnwritableTargetFailsAndUnreadableFramesPackAsEmptyEntries) {
  const std::string dir = solver_test::ScratchDir("pack_fail");
  Cache c = MakeCache(dir, "f");
  Fill(c, 2, 0);
  EXPECT_FALSE(c.fc().Pack(dir + "/no/such/folder/x.Vor", 1, -1));
  const std::string p = dir + "/keep.Vor";
  WriteAll(p, {1, 2, 3, 4});
  c.fc().cacheRoot = dir + "/gone";  // the system folder vanished: entries are empty
  ASSERT_TRUE(c.fc().Pack(p, 1, -1));
  EXPECT_EQ(ReadAll(p).size(), 12u + 8u);
}

TEST(PackedCache, APackClearsWhatKilledPacksLeftBesideItsTarget) {
  const std::string dir = solver_test::ScratchDir("pack_parts");
  Cache c = MakeCache(dir, "k");
  Fill(c, 2, 0);
  const std::string p = dir + "/take.Vor";
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = p + ".part" + std::to_string(gone);
  const std::string alive = p + ".part" + std::to_string(getppid());
  const std::string other = dir + "/other.Vor.part" + std::to_string(gone);
  for (const std::string& f : {dead, alive, other}) WriteAll(f, {1});
  ASSERT_TRUE(c.fc().Pack(p, 1, -1));
  EXPECT_FALSE(vorel::host::FileExists(dead));
  EXPECT_TRUE(vorel::host::FileExists(alive));  // its process may still be packing
  EXPECT_TRUE(vorel::host::FileExists(other));  // another target's
}

// A pack whose tables are whole but one of whose entries the readers of a
// load refuse leaves the old cache as it was; the failure names the first
// damaged entry.
TEST(PackedCache, DamagedEntriesAreNamedAndLeaveTheOldCache) {
  const std::string dir = solver_test::ScratchDir("pack_entries");
  std::vector<unsigned char> bytes;
  ASSERT_NO_FATAL_FAILURE(SamplePack(dir, "d", bytes));
  // Where each entry starts: after the header and the five lengths.
  int64_t at = PackedCacheFile::kHeaderSize + 4 * 5;
  std::vector<int64_t> frameAt, meshAt;
  for (int i = 0; i < 3; ++i) frameAt.push_back(at), at += ParticleFrameFile::Size(i);
  for (int j = 0; j < 2; ++j) meshAt.push_back(at), at += MeshFrameFileSize(j + 1, j + 1, 0);
  ASSERT_EQ(at, int64_t(bytes.size()));
  auto with = [&](int64_t offset, float v) { return Patched(bytes, offset, v); };
  auto withCount = [&](int frame, int32_t n) { return Patched(bytes, frameAt[size_t(frame)] + 8, n); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A surface's first vertex follows its stamp, version, marker and count.
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* named;
  } cases[] = {
      {"a NaN position", with(frameAt[2] + ParticleFrameFile::PosOffset(2) + 4, nan), "frame 2 "},
      {"a count one over its length", withCount(1, 2), "frame 1 "},
      {"a count one under its length", withCount(2, 1), "frame 2 "},
      {"a spacing of 0", with(frameAt[1] + ParticleFrameFile::SpacingOffset(1), 0.0f), "frame 1 "},
      {"a negative mass", with(frameAt[2] + ParticleFrameFile::MassOffset(2) + 4, -1.0f), "frame 2 "},
      {"an infinite velocity", with(frameAt[1] + ParticleFrameFile::VelOffset(1),
                                    std::numeric_limits<float>::infinity()), "frame 1 "},
      {"a NaN particle density", with(frameAt[2] + 12, nan), "frame 2 "},
      {"a particle density of 0", with(frameAt[1] + 12, 0.0f), "frame 1 "},
      {"a source index of -5", Patched(bytes, frameAt[2] + ParticleFrameFile::SourceIndexOffset(2) + 4, int32_t(-5)),
       "frame 2 "},
      {"a source index of 2^31-1",
       Patched(bytes, frameAt[1] + ParticleFrameFile::SourceIndexOffset(1), std::numeric_limits<int32_t>::max()),
       "frame 1 "},
      {"a NaN surface vertex", with(meshAt[1] + 16, nan),
       "surface 1 "},
      {"a surface's end marker", with(int64_t(bytes.size()) - 4, 0.0f), "surface 1 "},
  };
  Cache to = MakeCache(dir, "to");
  Fill(to, 2, 1, 555);
  const auto oldFrame = ReadAll(to.fc().FramePath(1));
  for (const auto& k : cases) {
    const std::string p = dir + "/damaged.Vor";
    WriteAll(p, k.bytes);
    PackedCacheIndex index;
    ASSERT_EQ(ReadPackedCacheIndex(p, index), PackedCacheStatus::kOk) << k.what;
    UnpackedCache u;
    std::string aside;
    EXPECT_EQ(UnpackBeside(p, index, to.fc(), u, aside), PackedCacheStatus::kDamagedEntry) << k.what;
    EXPECT_EQ(u.failure.compare(0, strlen(k.named), k.named), 0) << k.what << ": " << u.failure;
    EXPECT_FALSE(vorel::host::DirectoryExists(aside)) << k.what;
    EXPECT_EQ(ReadAll(to.fc().FramePath(1)), oldFrame) << k.what;
    EXPECT_FALSE(vorel::host::FileExists(to.fc().FramePath(2))) << k.what;
  }
}

// An unpack whose folder cannot be made says why, naming the system folder
// (a read-only disk said "No such file or directory" of the first frame).
TEST(PackedCache, AFolderThatCannotBeMadeIsTheCauseSaid) {
  const std::string dir = solver_test::ScratchDir("pack_nofolder");
  Cache c = MakeCache(dir, "n");
  Fill(c, 2, 1);
  const std::string p = dir + "/n.Vor";
  ASSERT_TRUE(c.fc().Pack(p, 1, 0));
  // The root's "Vorel" is a file: no folder can be made in it.
  Cache to = MakeCache(dir + "/other", "t");
  std::filesystem::remove_all(dir + "/other/Vorel");
  WriteAll(dir + "/other/Vorel", {1});
  PackedCacheIndex index;
  ASSERT_EQ(ReadPackedCacheIndex(p, index), PackedCacheStatus::kOk);
  UnpackedCache u;
  std::string aside;
  EXPECT_EQ(UnpackBeside(p, index, to.fc(), u, aside), PackedCacheStatus::kCannotWrite);
  EXPECT_EQ(u.failure, dir + "/other/Vorel/t: Not a directory");
}

// A frame or surface far longer than its header allows (a sparse file of
// 100 GB planted in a folder the user loads, an entry of 2 GB in a pack) is
// refused before it is read: the load needs no memory for it, says which
// file and why, and leaves the old cache as it was. In a child process
// with little address space.
TEST(PackedCache, OversizedFilesAreRefusedBeforeTheyAreRead) {
#if !defined(__SANITIZE_ADDRESS__)
  if (vorel::test::RanInChildProcess()) return;
#endif
  const std::string dir = solver_test::ScratchDir("pack_oversized");
  const rlim_t kRoom = rlim_t(256) << 20;  // far less than any file below
  Cache to = MakeCache(dir, "to");
  Fill(to, 2, 1, 555);
  const auto oldFrame = ReadAll(to.fc().FramePath(1)), oldMesh = ReadAll(to.fc().MeshPath(0));
  ParticleFrameHeader h;
  h.tag = to.fc().frameTag;
  h.stamp = 555;
  h.particlesPerVolume = 216.0f;
  h.count = 1500000000;  // beyond what any frame holds, its length given exactly
  std::vector<unsigned char> frameHead, meshHead;
  Put(frameHead, h);
  // A surface whose counts fill 24 GB exactly: 2e9 vertices, no second
  // vertex and no face, then its end marker.
  const int32_t meshWords[4] = {555, MeshRecord::kFileVersion, int32_t(MeshRecord::kHeadMarker), 2000000000};
  for (int32_t w : meshWords) Put(meshHead, w);
  const int64_t meshLength = MeshFrameFileSize(2000000000, 0, 0);
  const int64_t k100GB = int64_t(100) << 30;
  const struct {
    const char* what;
    const char* name;
    std::vector<unsigned char> head;
    int64_t length;
    const char* named;
  } folders[] = {
      {"100 GB of zeros as a frame", "00005.Vorel", {}, k100GB, "frame 5 does not read"},
      {"a frame whose count fills 108 GB", "00005.Vorel", frameHead, ParticleFrameFile::Size(h.count),
       "frame 5 does not read"},
      {"100 GB of zeros as a surface", "surface/m00003.bin", {}, k100GB,
       "surface 3 does not read (surface mesh file has a wrong marker or version)"},
      {"a surface whose counts fill 24 GB", "surface/m00003.bin", meshHead, meshLength,
       "surface 3 does not read (surface mesh file is longer than a surface mesh can be)"},
  };
  for (const auto& k : folders) {
    const std::string from = dir + "/from";
    std::filesystem::remove_all(from);
    Cache src = MakeCache(dir, "from");
    Fill(src, 2, 1, 555);
    const std::string planted = src.fc().SystemFolder() + k.name;
    ASSERT_NO_FATAL_FAILURE(Sparse(planted, k.head, k.length));
    if (k.head == meshHead) {
      // The end marker at the end of the sparse file.
      FILE* f = std::fopen(planted.c_str(), "r+b");
      ASSERT_TRUE(f && std::fseek(f, long(meshLength - 4), SEEK_SET) == 0);
      const uint32_t end = MeshRecord::kEndMarker;
      std::fwrite(&end, 4, 1, f);
      std::fclose(f);
    }
    EXPECT_TRUE(vorel::test::WithinAddressSpace(kRoom, [&] {
      std::string aside, failure;
      const bool refused = !CopyBeside(src.fc().SystemFolder(), to.fc(), aside, failure) &&
                           failure.compare(0, strlen(k.named), k.named) == 0 &&
                           !vorel::host::DirectoryExists(aside);
      // The readers of a shown frame and surface refuse it as well.
      std::vector<FluidParticle> particles;
      MeshFrameData mesh;
      int32_t stamp = 0;
      return refused && src.fc().ReadFrame(5, particles, 1.0f) == -1 &&
             ReadMeshFrameFile(src.fc().MeshPath(3), mesh) != MeshFileStatus::Ok &&
             !ReadMeshFrameStamp(src.fc().MeshPath(3), stamp);
    })) << k.what;
    EXPECT_EQ(ReadAll(to.fc().FramePath(1)), oldFrame) << k.what;
    EXPECT_EQ(ReadAll(to.fc().MeshPath(0)), oldMesh) << k.what;
    std::remove(planted.c_str());
  }

  // Packs with one entry of 2 GB: no file is written for it.
  const int32_t kEntry = INT32_MAX - 64;
  static int written;
  SetUnpackFileHook([](int) { ++written; });
  for (const bool mesh : {false, true}) {
    std::vector<unsigned char> pack;
    Put(pack, PackedCacheFile::kMagic);
    Put(pack, int32_t(mesh ? 0 : 1));
    Put(pack, int32_t(mesh ? 1 : 0));
    Put(pack, kEntry);
    const std::string p = dir + "/big.Vor";
    ASSERT_NO_FATAL_FAILURE(Sparse(p, pack, int64_t(pack.size()) + kEntry));
    PackedCacheIndex index;
    ASSERT_EQ(ReadPackedCacheIndex(p, index), PackedCacheStatus::kOk);
    written = 0;
    EXPECT_TRUE(vorel::test::WithinAddressSpace(kRoom, [&] {
      UnpackedCache u;
      std::string aside;
      const PackedCacheStatus s = UnpackBeside(p, index, to.fc(), u, aside);
      return s == PackedCacheStatus::kDamagedEntry && u.failure.compare(0, 7, mesh ? "surface" : "frame 0") == 0;
    })) << (mesh ? "a surface" : "a frame");
    EXPECT_EQ(written, 0) << (mesh ? "a surface" : "a frame");
    EXPECT_EQ(ReadAll(to.fc().FramePath(1)), oldFrame);
    std::remove(p.c_str());
  }
  SetUnpackFileHook(nullptr);
}
