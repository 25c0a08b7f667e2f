// Packed caches (the one-file ".Vor" copy of a cache folder): the index
// check, and unpacking what it accepts into a scratch folder, whose frames
// and surfaces then read back through the readers a solve and a display use.
#include <filesystem>

#include "fluid_core/packed_cache.h"
#include "fluid_core/solver.h"
#include "fuzz/fuzz_support.h"
#include "host/core/files.h"
#include "mesher/mesh_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorel_fuzz;
  const std::string path = WriteInput("cache.Vor", data, size);
  PackedCacheIndex index;
  if (ReadPackedCacheIndex(path, index) != PackedCacheStatus::kOk) {
    Require(index.frames == 0 && index.meshes == 0);
    return 0;
  }
  // An accepted index accounts for every byte of the file.
  int64_t total = PackedCacheFile::kHeaderSize + 4 * int64_t(index.frames + index.meshes);
  for (int32_t l : index.frameLengths) total += l;
  for (int32_t l : index.meshLengths) total += l;
  Require(total == int64_t(size));
  static FluidSolver solver(1000.0, 1000.0f, 1.0f / 30.0f);
  FrameCache target;
  target.frameTag = solver.frameTag;  // the tag this system's frames carry
  target.folderOverride = ScratchFolder() + "/unpacked/";
  std::error_code ec;
  std::filesystem::remove_all(target.folderOverride, ec);
  UnpackedCache out;
  const PackedCacheStatus s = UnpackPackedCache(path, index, target, out);
  Require(out.lastSolved < index.frames);
  if (s != PackedCacheStatus::kOk) return 0;
  // What an unpack accepts, a load and a solve take.
  for (int i = 0; i < index.frames; ++i) {
    if (index.frameLengths[size_t(i)] == 0) continue;
    std::vector<FluidParticle> particles;
    Require(target.FrameReadsWhole(i) && target.ReadFrame(i, particles, 1.0f) >= 0);
    std::vector<Vec3f> positions;
    Require(target.ReadFramePositions(i, positions) >= 0);
  }
  for (int j = 0; j < index.meshes; ++j) {
    if (index.meshLengths[size_t(j)] == 0) continue;
    MeshFrameData mesh;
    Require(ReadMeshFrameFile(target.MeshPath(j), mesh) == MeshFileStatus::Ok);
  }
  return 0;
}
