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
      MessageBoxA(GetCOREInterface()->GetMAXHWnd(), text, "Vorel Warning!", MB_OK | MB_ICONERROR);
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
    // A move lost to another process's, or to a full disk, is a failure the
    // user (and a script) must see, not a passing prompt.
    char text[1024];
    std::snprintf(text, sizeof text, "Vorel-> The cache could not be copied (%s); it stays in %s",
                  r.failure.c_str(), oldFolder.c_str());
    MessageBoxA(GetCOREInterface()->GetMAXHWnd(), text, "Vorel Warning!", MB_OK | MB_ICONERROR);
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
  // From the start frame on, as every other path sets it: a range that
  // starts late would otherwise go on from a clock frames before its last
  // frame, and emit all those frames at once.
  solverClock = FrameTime(lastSolved);
  // The scan takes frames up to the first gap after the first frame found;
  // the solve goes on only from those whole from frame 0 on, and a hole
  // below later frames is said.
  ResumeFromCache();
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

namespace {
// The numbers of the frame files ("%05d.Vorel") in a system folder above
// `after`, ascending.
std::vector<int> FrameFilesAbove(const FrameCache& cache, int after) {
  std::vector<int> frames;
  for (const std::string& name : vorel::host::ListFiles(cache.SystemFolder(), "*.Vorel")) {
    int n = 0;
    if (CacheFileNumber(name, "", ".Vorel", n) && n > after && n < FluidEngine::kMaxFrames) frames.push_back(n);
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}
}  // namespace

void FluidEngine::ResumeFromCache() {
  const FrameCache& cache = solver->frameCache;
  const int saved = std::min<int>(lastSolved, kMaxFrames - 1);
  // What a solve can go on from is the run of frames whole from frame 0 on,
  // each of frame 0's stamp and of the length its count gives. It may reach
  // beyond the frames the scene names: a scene saved before GO! (or before
  // more frames were solved) names fewer than its folder holds, and those
  // frames are the cache's all the same, never to be solved again. It stops
  // before a frame that is gone, cut or another solve's, so that no hole
  // left below the last frame (a flush killed part-way) counts as solved.
  ParticleFrameHeader first;
  int run = -1;
  int32_t stamp = 0;
  if (cache.ReadHeader(0, first)) {
    stamp = first.stamp;
    run = 0;
    for (int i = 1; i < kMaxFrames; ++i) {
      ParticleFrameHeader h;
      if (!cache.ReadHeader(i, h) || h.stamp != stamp) break;
      run = i;
    }
  }
  // A scene that names no frame, over a folder holding no more than the
  // empty first frame, solves that frame at its first evaluation.
  if (saved < 0 && run <= 0) return;
  // A surface of the frame's solve is taken with it: beyond the scene's
  // frames, and for the scene's own frames meshed after it was saved (a
  // "Rebuild surface"). Frame 0's stays as the scene says: the load builds
  // a surface of its own for it, which a second load must not count.
  auto hasOwnMesh = [&](int i) {
    int32_t meshStamp = 0;
    return ReadMeshFrameStamp(cache.MeshPath(i), meshStamp) && meshStamp == stamp;
  };
  for (int i = 1; i <= std::min(saved, run); ++i) {
    if (!frameMeshed[size_t(i)] && hasOwnMesh(i)) frameMeshed[size_t(i)] = 1;
    if (frameMeshed[size_t(i)]) lastMeshed = std::max(lastMeshed, i);
  }
  for (int i = std::max(saved + 1, 0); i <= run; ++i) {
    ParticleFrameHeader h;
    if (cache.ReadHeader(i, h)) frameParticleCount[size_t(i)] = h.count;
    frameMeshed[size_t(i)] = hasOwnMesh(i) ? 1 : 0;
    if (frameMeshed[size_t(i)]) lastMeshed = i;
  }
  const int start = std::max(saved, run);
  lastSolved = start;
  int found = run;
  // The last frame must read whole for a solve to go on from it; a frame may
  // also change between the check and the read: each refused walks on back.
  // A scene's own last frame that reads whole keeps the scene's clock.
  if (!(found == saved && found >= 0 && cache.FrameReadsWhole(found))) {
    while (found >= 0 && !RestartFromFrame(found)) found = LastFrameOnDisk(cache, found - 1);
  }
  char text[768];
  if (found < 0) {
    for (int i = 0; i <= start; ++i) {
      frameParticleCount[size_t(i)] = 0;
      frameMeshed[size_t(i)] = 0;
    }
    lastSolved = -1;
    lastMeshed = -1;
    // Nothing of the refused frames may be gone on from.
    solver->count = 0;
    solver->RecordsChanged();
    if (FrameFilesAbove(cache, -1).empty()) return;
    if (!vorel::host::FileExists(cache.FramePath(0)))
      std::snprintf(text, sizeof text,
                    "Vorel-> Frame 0 of the cache in %s is missing; the solve starts from the beginning.",
                    cache.SystemFolder().c_str());
    else
      std::snprintf(text, sizeof text,
                    "Vorel-> No frame of the cache in %s can be read; the solve starts from the beginning.",
                    cache.SystemFolder().c_str());
    ShowTempPrompt(text, kResumePromptMs);
    return;
  }
  if (found > saved && found > 0) {
    std::snprintf(text, sizeof text,
                  "Vorel-> Frames %d..%d of the cache were solved after the scene was saved; they are taken "
                  "as solved.",
                  std::max(saved + 1, 0), found);
    ShowTempPrompt(text, kResumePromptMs);
  }
  // Said when the frames the solve goes on from end below a frame the scene
  // named, or below a frame of the cache's own solve: frames that are there
  // (or were) are solved again from here.
  const std::vector<int> above = FrameFilesAbove(cache, found);
  bool ownAbove = false;
  for (int n : above) {
    ParticleFrameHeader h;
    if (cache.ReadHeader(n, h) && h.stamp == stamp) {
      ownAbove = true;
      break;
    }
  }
  if (found >= saved && !ownAbove) return;
  const int next = found + 1;
  const bool gone = above.empty() || above.front() != next;
  if (gone) {
    // The frames missing from here to the next one on disk (or to the last
    // the scene named).
    const int to = above.empty() ? saved : above.front() - 1;
    if (to > next)
      std::snprintf(text, sizeof text,
                    "Vorel-> Frames %d..%d of the cache are missing; the solve goes on from frame %d, the last "
                    "of the frames whole from frame 0.",
                    next, to, found);
    else
      std::snprintf(text, sizeof text,
                    "Vorel-> Frame %d of the cache is missing; the solve goes on from frame %d, the last of "
                    "the frames whole from frame 0.",
                    next, found);
  } else {
    ParticleFrameHeader h;
    if (cache.ReadHeader(next, h) && h.stamp != stamp)
      std::snprintf(text, sizeof text,
                    "Vorel-> Frame %d of the cache (%s) belongs to another solve; the solve goes on from frame "
                    "%d, the last of the frames whole from frame 0.",
                    next, cache.FramePath(next).c_str(), found);
    else
      std::snprintf(text, sizeof text,
                    "Vorel-> Frame %d of the cache cannot be read (%s); the solve goes on from frame %d, the "
                    "last one that reads whole.",
                    next, cache.FramePath(next).c_str(), found);
  }
  ShowTempPrompt(text, kResumePromptMs);
}

namespace {
void (*g_deleteHook)(int) = nullptr;
int g_deleteStep = 0;
}  // namespace

void SetFrameDeleteHook(void (*hook)(int)) {
  g_deleteHook = hook;
  g_deleteStep = 0;
}

int FluidEngine::DeleteFramesFromTheEnd(std::vector<int> frames) const {
  const FrameCache& cache = solver->frameCache;
  std::sort(frames.begin(), frames.end());
  int deleted = 0;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (g_deleteHook) g_deleteHook(g_deleteStep++);
    if (DeleteFileA(cache.FramePath(*it).c_str())) ++deleted;
    if (g_deleteHook) g_deleteHook(g_deleteStep++);
    DeleteFileA(cache.MeshPath(*it).c_str());
  }
  return deleted;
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
  if (lastSolved >= 0) solverClock = FrameTime(lastSolved);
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
