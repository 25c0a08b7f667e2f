// Unpacked cache folders, as the Load dialog's "*.Vorel" filter takes them:
// the input is split into the files of a folder (frames, surfaces and a move
// marker), copied aside and read as a load reads them, then swapped in
// place of a cache. What a load accepts reads back through the frame and
// mesh readers; what it refuses leaves the old cache as it was.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fluid_core/cache_folders.h"
#include "fluid_core/packed_cache.h"
#include "fluid_core/solver.h"
#include "fuzz/fuzz_support.h"
#include "mesher/mesh_record.h"

namespace {
namespace fs = std::filesystem;

// Input layout: entries of [u8 kind][u8 number][u16 length][length bytes];
// kind % 3: 0 a frame "%05d.Vorel", 1 a surface "surface/m%05d.bin", 2 the
// folder's "Vorel.moved" marker; number % 4 the frame. A last entry cut
// short takes what is left.
void WriteFolder(const std::string& folder, const uint8_t* data, size_t size) {
  fs::create_directories(folder + "/surface");
  size_t at = 0;
  while (at + 4 <= size) {
    const int kind = data[at] % 3, number = data[at + 1] % 4;
    uint16_t length;
    std::memcpy(&length, data + at + 2, 2);
    at += 4;
    const size_t n = std::min<size_t>(length, size - at);
    char name[40];
    if (kind == 0) std::snprintf(name, sizeof name, "/%05d.Vorel", number);
    else if (kind == 1) std::snprintf(name, sizeof name, "/surface/m%05d.bin", number);
    else std::snprintf(name, sizeof name, "/%s", kMovedMarker);
    std::ofstream(folder + name, std::ios::binary).write(reinterpret_cast<const char*>(data + at), std::streamsize(n));
    at += n;
  }
}

std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorel_fuzz;
  const std::string base = ScratchFolder() + "/case";
  std::error_code ec;
  fs::remove_all(base, ec);
  const std::string from = base + "/from/Vorel/sys";
  WriteFolder(from, data, size);
  // Whatever the marker says, following it ends (and never at a folder
  // without this system's cache).
  std::string root = base + "/from", note;
  TraceCacheMove(root, "sys", note);
  Require(root == base + "/from" || fs::is_directory(root + "/Vorel/sys"));

  static FluidSolver solver(1000.0, 1000.0f, 1.0f / 30.0f);
  FrameCache target;
  target.frameTag = solver.frameTag;
  target.cacheRoot = base + "/to";
  target.systemName = "sys";
  fs::create_directories(target.SurfaceFolder());
  const std::vector<char> old = {'o', 'l', 'd'};
  std::ofstream(target.FramePath(0), std::ios::binary).write(old.data(), std::streamsize(old.size()));
  std::string aside, failure;
  if (!CopyBeside(from, target, aside, failure)) {
    Require(!failure.empty() && !fs::exists(aside) && Bytes(target.FramePath(0)) == old);
    return 0;
  }
  Require(SwapInUnpacked(target, aside, failure));
  for (int i = 0; i < 4; ++i) {
    if (fs::exists(target.FramePath(i))) {
      std::vector<FluidParticle> particles;
      Require(target.FrameReadsWhole(i) && target.ReadFrame(i, particles, 1.0f) >= 0);
    }
    MeshFrameData mesh;
    if (fs::exists(target.MeshPath(i))) Require(ReadMeshFrameFile(target.MeshPath(i), mesh) == MeshFileStatus::Ok);
  }
  return 0;
}
