// Moving a fluid system's cache files to another folder and finding how far
// the frames on disk reach; the engine's cache-directory operations use these.
#pragma once
#include <cstdint>
#include <string>

#include "fluid_core/frame_cache.h"

// Files a move leaves in the system folders while it runs and after it: the
// old folder's "Vorel.moved" names the root the cache went to (written once
// every copy is whole, before any old file is deleted, and kept, so that a
// scene saved before the move follows it); the new folder's "Vorel.moving"
// names the folder it is copied from until the copy is whole (a
// "Vorel.moved" the new folder held from an earlier move away from it is
// kept until then).
constexpr const char* kMovedMarker = "Vorel.moved";
constexpr const char* kMovingMarker = "Vorel.moving";
// A marker holds a path and the moved cache's stamp: anything longer, or
// anything but a plain file, is no marker and is not followed.
constexpr int64_t kMaxMarkerBytes = 4096;

struct CacheMoveResult {
  bool sameFolder = false;  // old and new folder are one: nothing was touched
  int moved = 0;            // files now only in the new folder
  int missing = 0;          // files the tables name that the old folder lacks
  int failed = 0;           // files that could not be copied whole
  std::string failure;      // the first of them and why: "<file>: <reason>"
};

// Creates the folders of `target` that are missing, one level each (root,
// root/Vorel, the system folder, surface/ and maps/; the root's parent must
// exist, else failed 1 with "<folder>: <reason>"), then moves meshes 0..lastMeshed and frames
// 0..lastSolved from `oldFolder` (a system folder, with or without a trailing
// separator) into them: every file is copied and its copy checked byte for
// byte, and only when all copies are whole are the old files deleted. When
// any copy fails the copies made are removed again and the old folder keeps
// the whole cache (moved 0). When both folders are the same folder nothing
// is copied or deleted. A target folder that holds frames or meshes of
// another cache (not an unfinished copy from `oldFolder`) is refused
// (failed 1, failure "<folder>: holds another cache"), nothing touched.
// The markers above say at every moment which folder holds the whole cache
// (TraceCacheMove), whatever point a killed process stopped at.
CacheMoveResult MoveCacheFiles(const std::string& oldFolder, const FrameCache& target, int lastSolved,
                               int lastMeshed);

// Tests: called with 0, 1, ... before each file a move writes, renames or
// deletes (null: none); setting it starts the count again.
void SetCacheMoveHook(void (*hook)(int));

// Where a cache found at <root>/Vorel/<name> lies whole after the moves that
// its markers record: `root` is changed to the root of that folder, and
// `note` (empty when the folder found is the whole cache and no move was
// under way) says which folder was taken and why. Chains of moves are
// followed; a move whose copy did not finish leaves the cache where it was.
// A marker is followed only when it is a plain file of at most
// kMaxMarkerBytes (never a link or a FIFO) and names a folder holding a
// cache of this system (frame 0 or 1 readable, of the stamp the marker
// names, else of the stamp of what the folder still holds); otherwise the
// folder found stays the cache and `note` says which marker was not
// followed and why.
void TraceCacheMove(std::string& root, const std::string& name, std::string& note);

enum class FolderClaim {
  kClaimed,       // the folder is new: this system's alone
  kTaken,         // something (a folder, a file, a link) already has the name
  kCannotCreate,  // the root cannot hold it (missing rights, a full disk...)
};
// Makes <root>/Vorel/<name> in one step that fails when anything already
// has the name, so that no two systems, of this process or another, ever
// share a cache folder; then its surface/ and maps/ folders. With `forCopy`
// the folder is marked as a copy under way ("Vorel.copying", this process's
// pid) until FinishCacheCopy: a folder so marked by a process that no longer
// runs (killed part-way), or holding only such a process's side files (killed
// while it wrote the mark), is removed and the name claimed again.
FolderClaim ClaimCacheFolder(const std::string& root, const std::string& name, bool forCopy = false);
// Ends the copy mark once the scene file naming the folder is in place.
void FinishCacheCopy(const std::string& root, const std::string& name);
// For a folder that a loaded scene names: a copy mark of a process that no
// longer runs (killed after the scene file was in place, before it ended
// the mark) goes, so that no later claim takes the folder for a dead copy.
// True when a mark went.
bool KeepNamedCopy(const std::string& root, const std::string& name);

// A hold on a cache folder: one process writes, replaces, moves or deletes a
// folder's files at a time (a solve, an unpack or folder load, a move, a
// flush, a start-over, a surface build). The lock file lies beside the
// folder, "<folder>.lock", so that it outlives the folder being swapped or
// moved; it holds "<pid> <operation>" of the process that took it last. The
// lock itself is the kernel's (flock), which a killed process loses at once,
// so a lock file left behind is taken over. The folder's own "Vorel.lock",
// which earlier builds lock while they solve, is held too.
class CacheFolderLock {
 public:
  CacheFolderLock() = default;
  ~CacheFolderLock() { Release(); }
  CacheFolderLock(const CacheFolderLock&) = delete;
  CacheFolderLock& operator=(const CacheFolderLock&) = delete;
  // True when this object holds the folder's lock (taken now or before;
  // a lock on another folder is given up first); `operation` ("solve",
  // "unpack", ...) names what this process does, for others' refusals.
  // Taking it removes what killed writers left in the folder
  // (RemoveDeadWriteLeftovers) and the partial targets of killed moves
  // beside it (<root>/Vorel/*: a folder whose "Vorel.moving" names a source
  // still holding the cache, and whose lock no running move holds, loses the
  // copies, the marker and, when nothing else is left, the folder).
  // Only <root>/Vorel and the folder are made, one level each: a root that
  // does not exist is never made. False with `failure` = "the cache folder
  // <folder> is in use by another <their operation> (process <pid>)",
  // "<lock file>: <reason>" when a lock file cannot be opened or is not a
  // plain file of one link (a link planted at its name is never followed
  // or written into), or "<folder>: <reason>" when a folder cannot be made
  // ("<parent>: the folder does not exist", permission denied, a read-only
  // file system, no space).
  bool Acquire(const std::string& folder, std::string& failure, const char* operation = "solve");
  void Release();
  bool Held() const { return fd_ >= 0; }
  // Whether this object holds the lock of `folder` (either spelling).
  bool Holds(const std::string& folder) const;

 private:
  // Acquire without the cleanups; `f` without a trailing separator.
  bool TakeLock(const std::string& f, std::string& failure, const char* operation);
  // The cleanup of killed moves' targets beside `held` (held by this lock);
  // the number of targets cleared.
  static int RemoveDeadMoveTargets(const std::string& held);

  int fd_ = -1;        // "<folder>.lock"
  int legacyFd_ = -1;  // "<folder>/Vorel.lock"
  std::string folder_;
};

// Removes from a system folder and its surface folder the side files of
// writes whose process no longer runs ("<file>.part<pid>-<n>",
// "<marker>.<pid>"); files of running processes stay. The number removed.
int RemoveDeadWriteLeftovers(const std::string& folder);

// The highest frame 0..from whose file the frame reader takes whole
// (FrameCache::FrameReadsWhole: a file that is cut, of a count that does not
// fit its length, or holding a NaN or a particle of no spacing or mass is
// passed over), or -1 when none does.
int LastFrameOnDisk(const FrameCache& cache, int from);

// Makes one folder level whose parent must exist: a root typed wrong, or a
// temporary folder that is not there, is never made with all its parents.
// True when the folder is there afterwards; else `why` names the folder and
// the real cause ("<parent>: the folder does not exist", or the mkdir's:
// permission denied, a read-only file system, no space left on the device).
bool MakeFolderLevel(const std::string& path, std::string& why);

// True when two paths name the same existing folder (links and separators
// resolved).
bool SameFolder(const std::string& a, const std::string& b);

// The folder of a scene file as an absolute path: a relative scene path
// (a scene saved as "pour.vsc") resolves against the working folder, so that
// a cache beside the scene never lands at the file system's root. Empty for
// an unnamed scene, or when the working folder cannot be read.
std::string SceneFolder(const std::string& scenePath);
