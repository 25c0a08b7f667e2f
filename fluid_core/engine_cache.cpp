// The engine's cache-directory operations: moving the cache to a new root,
// reloading it from disk, refreshing after a load, resuming at the last frame
// on disk, and packing the whole cache into one file and back.
#include <algorithm>
#include <cstdio>
#include <string>

#include "fluid_core/cache_folders.h"
#include "fluid_core/engine.h"
#include "fluid_core/packed_cache.h"
#include "fluid_core/stamp_text.h"
#include "host/core/files.h"
#include "host/core/interaction.h"
#include "mesher/mesh_record.h"

namespace {
constexpr int kScaleParam = 27;  // "Scale" of the fluid system's block
constexpr uint32_t kMovedPromptMs = 3000;
// A cache that goes back to an earlier frame is said as long as action
// results are.
constexpr uint32_t kResumePromptMs = 15000;

int Tpf() { return GetCOREInterface()->GetTicksPerFrame(); }
}  // namespace

FluidEngine::CacheHold::CacheHold(FluidEngine& e, const char* operation, const std::string& folder) : e_(e) {
  const FrameCache& cache = e.solver->frameCache;
  if (folder.empty() && cache.systemName.empty() && cache.folderOverride.empty()) {
    held_ = true;  // a system without a name has no folder to write
    return;
  }
  const std::string f = folder.empty() ? cache.SystemFolder() : folder;
  took_ = !e.cacheLock_.Holds(f);
  // Taking another folder's lock would give up the one a run holds.
  if (took_ && e.cacheLock_.Held()) {
    took_ = false;
    failure_ = "the cache folder " + f + " cannot be locked while this system's solve runs";
    return;
  }
  held_ = e.cacheLock_.Acquire(f, failure_, operation);
  took_ = took_ && held_;
}

FluidEngine::CacheHold::~CacheHold() {
  if (took_) e_.cacheLock_.Release();
}

bool FluidEngine::LockCacheFolder(const char* operation, std::string& failure) {
  solver->frameCache.cacheRoot = cacheRoot;
  solver->frameCache.systemName = systemName;
  if (systemName.empty() && solver->frameCache.folderOverride.empty()) return true;
  return cacheLock_.Acquire(solver->frameCache.SystemFolder(), failure, operation);
}

void FluidEngine::SayRefused(const std::string& operation, const std::string& failure) {
  const std::string text = "Vorel-> " + operation + " refused: " + failure + ".";
  MessageBoxA(GetCOREInterface()->GetMAXHWnd(), text.c_str(), "Vorel Warning!", MB_OK | MB_ICONERROR);
}

bool FluidEngine::SetCacheDirectory(const std::string& oldFolder) {
  // Neither folder may be written by another process while files move
  // between them: the old one's frames would be deleted under a solve.
  // Both are asked before any folder is made: a refused move leaves nothing
  // behind at the new root. Only the root itself may be made (the lock lies
  // in it), never its parents.
  CacheHold from(*this, "cache move", oldFolder);
  CacheFolderLock to;
  std::string why = from.Failure();
  const std::string target = solver->frameCache.SystemFolder();
  if (!from.Held()) {
    SayRefused("The cache move", why);
    return false;
  }
  if (!SameFolder(oldFolder, target)) {
    std::string root = vorel::host::NormalizePath(cacheRoot);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (!MakeFolderLevel(root, why)) {
      char text[1024];
      std::snprintf(text, sizeof text, "Vorel-> cannot create %s; the cache stays in %s (%s)",
                    target.substr(0, target.size() - 1).c_str(), oldFolder.c_str(), why.c_str());
      ShowTempPrompt(text, kMovedPromptMs);
      return false;
    }
    if (!to.Acquire(target, why, "cache move")) {
      SayRefused("The cache move", why);
      return false;
    }
  }
  vorel::host::PushPrompt("Moving Vorel cache... wait");
  const CacheMoveResult r = MoveCacheFiles(oldFolder, solver->frameCache, lastSolved, lastMeshed);
  vorel::host::PopPrompt();
  if (r.failed > 0) {
    char text[1024];
    std::snprintf(text, sizeof text, "Vorel-> The cache could not be copied (%s); it stays in %s",
                  r.failure.c_str(), oldFolder.c_str());
    ShowTempPrompt(text, kMovedPromptMs);
    return false;
  }
  ShowTempPrompt("Cache successfully set. Save your scene.", kMovedPromptMs);
  return true;
}

bool FluidEngine::ReloadCache(std::string* failure) {
  // The reset may write the first frame anew, the refresh a first surface.
  CacheHold hold(*this, "cache load");
  if (!hold.Held()) {
    if (failure) *failure = hold.Failure();
    return false;
  }
  Reset();
  solver->frameCache.Scan(*solver, frameParticleCount, lastSolved, frameMeshed, lastMeshed,
                          kMaxFrames);
  solverClock = double(Tpf()) * lastSolved / 4800.0;
  RefreshAfterLoad();
  return true;
}

void FluidEngine::RefreshAfterLoad() {
  IParamBlock2* pb = owner ? owner->SystemParamBlock() : nullptr;
  const float scale = ReadFloatParam(pb, kScaleParam, GetCOREInterface()->GetTime(), 1.0f);
  solver->frameCache.SetScale(20.0f * scale);
  // What is written from now on belongs to the cache on disk and carries its
  // stamp (frame 0's, else frame 1's), not one the engine made up.
  // A folder without either (a scene saved before its first solve) gets a
  // stamp of its own, never the 0 of an engine that was never reset.
  ParticleFrameHeader h;
  if (solver->frameCache.ReadHeader(0, h) || solver->frameCache.ReadHeader(1, h)) solver->stamp = h.stamp;
  else solver->stamp = CurrentSimulationStamp();
  // Frames found on disk without a scene's word on their scale are taken
  // at the scale they are read with.
  if (!(cacheScale > 0.0f)) cacheScale = FrameScale();
  // Nothing solved: there is no frame to reload (and no count to index).
  // A last frame the reader refuses would leave the solver on no particle
  // at all, and a GO! would go on from there: the cache goes back instead.
  if (lastSolved >= 0 && lastSolved < kMaxFrames &&
      !solver->ReloadFrame(lastSolved, frameParticleCount[size_t(lastSolved)]))
    ResumeFromCache();
  // Frame 0's surface is built only when the cache lacks its own: a load
  // must not rewrite a cache file.
  int32_t meshStamp = 0;
  if (lastSolved >= 0 &&
      !(ReadMeshFrameStamp(solver->frameCache.MeshPath(0), meshStamp) && meshStamp == solver->stamp))
    BuildSurfaceFrame(0);
  ComputeSurfaceCacheSize();
  EstimateParticleCacheSize();
  if (owner && owner->CacheRollout()) ShowStatistics(owner->CacheRollout());
}

void FluidEngine::ResumeFromCache() {
  const int start = std::min<int>(lastSolved, kMaxFrames - 1);
  if (start < 0) return;
  int found = LastFrameOnDisk(solver->frameCache, start);
  // A frame may change between the check and the read: each read refused
  // walks on back.
  while (found >= 0 && found < start && !RestartFromFrame(found))
    found = LastFrameOnDisk(solver->frameCache, found - 1);
  // Frames gone from the disk were taken away by someone; a frame that is
  // there but refused is said.
  int refused = -1;
  for (int i = start; i > found && refused < 0; --i)
    if (vorel::host::FileExists(solver->frameCache.FramePath(i))) refused = i;
  char text[512];
  if (found < 0) {
    lastSolved = -1;
    lastMeshed = -1;
    // Nothing of the refused frames may be gone on from.
    solver->count = 0;
    solver->RecordsChanged();
    if (refused < 0) return;
    std::snprintf(text, sizeof text,
                  "Vorel-> No frame of the cache in %s can be read; the solve starts from the beginning.",
                  solver->frameCache.SystemFolder().c_str());
    ShowTempPrompt(text, kResumePromptMs);
    return;
  }
  if (refused >= 0) {
    std::snprintf(text, sizeof text,
                  "Vorel-> Frame %d of the cache cannot be read (%s); the solve goes on from frame %d, "
                  "the last one that reads whole.",
                  refused, solver->frameCache.FramePath(refused).c_str(), found);
    ShowTempPrompt(text, kResumePromptMs);
  }
}

int FluidEngine::CountMeshedFrames() const {
  int n = 0;
  for (uint8_t f : frameMeshed) n += f ? 1 : 0;
  return n;
}

bool FluidEngine::PackCache(const std::string& path, std::string* failure) {
  solver->frameCache.cacheRoot = cacheRoot;
  solver->frameCache.systemName = systemName;
  // Another process's solve, flush or start-over rewrites the frames under
  // the pack: it would hold that process's frames, not this scene's.
  CacheHold hold(*this, "pack");
  if (!hold.Held()) {
    if (failure) *failure = hold.Failure();
    return false;
  }
  // Held now, but another process may have solved the folder again since
  // this scene read it: its frames are no longer this scene's.
  ParticleFrameHeader h;
  if (lastSolved >= 0 && (solver->frameCache.ReadHeader(0, h) || solver->frameCache.ReadHeader(1, h)) &&
      h.stamp != solver->stamp) {
    if (failure)
      *failure = "the cache folder " + solver->frameCache.SystemFolder() +
                 " holds frames of another solve (stamp " + std::to_string(h.stamp) + ", this scene's " +
                 std::to_string(solver->stamp) + "); load the cache or the scene again to pack what it holds";
    return false;
  }
  if (failure) failure->clear();
  return solver->frameCache.Pack(path, lastSolved, lastMeshed);
}

bool FluidEngine::UnpackCache(const std::string& path, PackedCacheStatus* status, std::string* failure) {
  // The whole file is checked, then unpacked beside the cache; only a whole
  // new cache resets the engine and takes the old one's place.
  solver->frameCache.cacheRoot = cacheRoot;
  solver->frameCache.systemName = systemName;
  // Asked for before anything is written: another process's solve must not
  // lose its folder to the swap.
  CacheHold hold(*this, "unpack");
  if (!hold.Held()) {
    if (status) *status = PackedCacheStatus::kInUse;
    if (failure) *failure = hold.Failure();
    return false;
  }
  PackedCacheIndex index;
  PackedCacheStatus s = ReadPackedCacheIndex(path, index);
  UnpackedCache u;
  std::string aside;
  if (s == PackedCacheStatus::kOk) s = UnpackBeside(path, index, solver->frameCache, u, aside);
  if (status) *status = s;
  if (s != PackedCacheStatus::kOk) {
    if (failure)
      *failure = (s == PackedCacheStatus::kCannotWrite || s == PackedCacheStatus::kDamagedEntry)
                     ? u.failure
                     : PackedCacheStatusText(s);
    return false;
  }
  if (!ResetAndSwapIn(aside, failure)) {
    if (status) *status = PackedCacheStatus::kCannotWrite;
    return false;
  }
  for (size_t i = 0; i < u.frameParticleCount.size(); ++i) frameParticleCount[i] = u.frameParticleCount[i];
  for (size_t j = 0; j < u.frameMeshed.size(); ++j) frameMeshed[j] = u.frameMeshed[j];
  lastSolved = u.lastSolved;
  lastMeshed = u.lastMeshed;
  if (lastSolved >= 0) solverClock = double(Tpf()) * lastSolved / 4800.0;
  if (u.haveStamp) solver->stamp = u.stamp;
  if (u.haveDensity) solver->SetParticleDensity(u.particlesPerVolume);
  RefreshAfterLoad();
  GetCOREInterface()->RedrawViews(0);
  return true;
}

bool FluidEngine::LoadCacheFolder(const std::string& folder, std::string* failure, PackedCacheStatus* status) {
  solver->frameCache.cacheRoot = cacheRoot;
  solver->frameCache.systemName = systemName;
  if (status) *status = PackedCacheStatus::kInUse;
  CacheHold hold(*this, "cache load");
  if (!hold.Held()) {
    if (failure) *failure = hold.Failure();
    return false;
  }
  if (status) *status = PackedCacheStatus::kCannotWrite;
  std::string aside, why;
  if (!CopyBeside(folder, solver->frameCache, aside, why)) {
    if (failure) *failure = why;
    return false;
  }
  if (!ResetAndSwapIn(aside, failure)) return false;
  ReloadCache();
  if (status) *status = PackedCacheStatus::kOk;
  return true;
}

bool FluidEngine::ResetAndSwapIn(const std::string& aside, std::string* failure) {
  // The reset checks the frames of the cache it will no longer use.
  Reset();
  std::string why;
  if (SwapInUnpacked(solver->frameCache, aside, why)) return true;
  if (failure) *failure = why;
  ReloadCache();  // the old cache, still in place
  return false;
}
