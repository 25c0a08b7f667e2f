// Cache moves and the walk back to the last frame on disk.
#include "fluid_core/cache_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "fluid_core/cache_files.h"
#include "fluid_core/solver.h"
#include "host/core/files.h"
#include "host/core/hostdirs.h"

namespace fs = std::filesystem;

namespace {
std::string Numbered(const char* pattern, int n) {
  char name[32];
  std::snprintf(name, sizeof name, pattern, n);
  return name;
}

std::string WithSlash(const std::string& folder) {
  std::string f = vorel::host::NormalizePath(folder);
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

void (*g_moveStepHook)(int) = nullptr;
int g_moveStep = 0;

// Every file a move writes, renames or deletes comes after one call here,
// so that tests can stop the move at each of them.
void Step() {
  if (g_moveStepHook) g_moveStepHook(g_moveStep);
  ++g_moveStep;
}

std::string WithoutSlash(std::string folder) {
  folder = vorel::host::NormalizePath(folder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The absolute, normalised spelling of a folder, so that a marker names it
// whatever the working folder of the process that reads it.
std::string Absolute(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::absolute(WithoutSlash(folder), ec);
  if (ec) return WithoutSlash(folder);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

bool MakeFolderLevel(const std::string& path, std::string& why) {
  const std::string p = WithoutSlash(path);
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  const int err = errno;
  struct stat st;
  if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  if (err == ENOENT) {
    const size_t slash = p.rfind('/');
    const std::string parent = slash == std::string::npos || slash == 0 ? p : p.substr(0, slash);
    why = parent + ": the folder does not exist";
  } else {
    why = p + ": " + (err == EEXIST ? "it is no folder" : std::strerror(err));
  }
  return false;
}

namespace {
std::string SystemFolderOf(const std::string& root, const std::string& name) {
  return WithoutSlash(root) + "/Vorel/" + name + "/";
}

// A marker holds one path on one line; written aside and renamed into
// place, so a reader sees the whole line or no marker.
bool WriteMarker(const std::string& path, const std::string& text, std::string& why) {
  const std::string line = text + "\n";
  const vorel::host::AsideWrite w = vorel::host::WriteFileAside(path, line.data(), line.size());
  if (w.error == 0) return true;
  why = path + ": " + std::strerror(w.error);
  return false;
}

// What a marker file holds: the folder on its first line and, from markers
// this build writes, "stamp <n>" of the cache moved on the second.
struct Marker {
  std::string folder;
  bool haveStamp = false;
  int32_t stamp = 0;
};
enum class MarkerRead { kNone, kRead, kRefused };

// Reads a marker only when it is a plain file of at most kMaxMarkerBytes:
// a link is not followed, a FIFO is not waited on, an endless file is not
// read (kRefused, `why` saying which). kNone: there is no marker (or an
// empty one).
MarkerRead ReadMarker(const std::string& path, Marker& m, std::string* why = nullptr) {
  m = Marker();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return MarkerRead::kNone;
    if (why) *why = errno == ELOOP ? "a link" : std::strerror(errno);
    return MarkerRead::kRefused;
  }
  struct stat st;
  std::string text;
  const char* refused = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    refused = "not a plain file";
  } else if (st.st_size > kMaxMarkerBytes) {
    refused = "longer than a marker can be";
  } else {
    text.resize(size_t(st.st_size));
    const ssize_t n = text.empty() ? 0 : ::read(fd, &text[0], text.size());
    if (n != ssize_t(text.size())) refused = "cannot be read";
  }
  ::close(fd);
  if (refused) {
    if (why) *why = refused;
    return MarkerRead::kRefused;
  }
  const size_t eol = text.find('\n');
  m.folder = text.substr(0, eol);
  if (eol != std::string::npos && text.compare(eol + 1, 6, "stamp ") == 0) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str() + eol + 7, &end, 10);
    m.haveStamp = end && end != text.c_str() + eol + 7 && v >= INT32_MIN && v <= INT32_MAX;
    m.stamp = int32_t(v);
  }
  return m.folder.empty() ? MarkerRead::kNone : MarkerRead::kRead;
}

bool ReadMarker(const std::string& path, std::string& text) {
  Marker m;
  if (ReadMarker(path, m) != MarkerRead::kRead) return false;
  text = m.folder;
  return true;
}

// The stamp of the cache in a system folder: that of its frame 0, else of
// its frame 1, as the frame reader takes their headers; false when neither
// reads (no cache of this system's kind is there).
bool CacheStampOf(const std::string& folder, int32_t& stamp) {
  FrameCache at;
  at.frameTag = FluidSolver::kFrameTag;
  at.folderOverride = WithSlash(folder);
  ParticleFrameHeader h;
  if (!at.ReadHeader(0, h) && !at.ReadHeader(1, h)) return false;
  stamp = h.stamp;
  return true;
}

// The marker text for a cache leaving `old`: the folder, then its stamp.
std::string MarkerText(const std::string& folder, const std::string& old) {
  int32_t stamp = 0;
  return CacheStampOf(old, stamp) ? folder + "\nstamp " + std::to_string(stamp) : folder;
}

// Whether a marker of `here` may be followed to `there`: `there` holds a
// cache, and it is this system's (the stamp the marker names, else that of
// what `here` still holds, when either is known).
bool HoldsThisCache(const Marker& m, const std::string& here, const std::string& there) {
  int32_t theirs = 0, ours = 0;
  if (!CacheStampOf(there, theirs)) return false;
  if (m.haveStamp) return theirs == m.stamp;
  return !CacheStampOf(here, ours) || theirs == ours;
}

bool FrameFileName(const std::string& n) {
  int frame = 0;
  return CacheFileNumber(n, "", ".Vorel", frame);
}

bool MeshFileName(const std::string& n) {
  int frame = 0;
  return CacheFileNumber(n, "m", ".bin", frame);
}

// Whether a system folder holds any particle frame or surface file (a link
// or other entry under such a name counts; a folder does not).
bool HoldsCacheFiles(const std::string& folder) {
  std::error_code ec;
  auto any = [&ec](const std::string& dir, bool (*named)(const std::string&)) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (named(it->path().filename().string()) && !it->is_directory(ec)) return true;
    return false;
  };
  return any(folder, FrameFileName) || any(folder + "surface", MeshFileName);
}

// Copies through a side file so a half-written copy never has the file's
// name (vorel::host::WriteFileAside), a slice at a time: a frame can be
// gigabytes, and nothing holds more of it than a slice. False with the
// reason in `why`: the errno of the call that failed (a full disk says so).
bool CopyChecked(const std::string& from, const std::string& to, std::string& why) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(from.c_str(), "rb"), &std::fclose);
  struct stat st;
  if (!in || ::fstat(::fileno(in.get()), &st) != 0) {
    why = from + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  bool readFailed = false, changed = false;
  std::vector<char> slice;
  const vorel::host::AsideWrite w = vorel::host::WriteFileAside(to, [&](std::FILE* out) {
    const SliceCopy r = CopySlices(in.get(), out, int64_t(st.st_size), slice);
    readFailed = r == SliceCopy::kReadFailed;
    // Shorter or longer than it was when the copy began.
    changed = r == SliceCopy::kInputEnded || (r == SliceCopy::kDone && std::fgetc(in.get()) != EOF);
    return r == SliceCopy::kDone && !changed;
  });
  if (w.error == 0) return true;
  if (changed) why = from + ": it changed while it was copied";
  else if (readFailed) why = from + ": " + std::strerror(w.error);
  else why = to + ": " + std::strerror(w.error);
  return false;
}
}  // namespace

std::string SceneFolder(const std::string& scenePath) {
  std::string folder, name;
  vorel::host::SplitFilename(scenePath, &folder, &name, nullptr);
  if (name.empty()) return std::string();
  const std::string path = vorel::host::NormalizePath(scenePath);
  if (!path.empty() && path[0] == '/') return folder.empty() ? std::string("/") : folder;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec || cwd.empty()) return std::string();
  return folder.empty() ? cwd.string() : (cwd / folder).lexically_normal().string();
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = fs::equivalent(vorel::host::NormalizePath(a), vorel::host::NormalizePath(b), ec);
  return !ec && same;
}

void SetCacheMoveHook(void (*hook)(int)) {
  g_moveStepHook = hook;
  g_moveStep = 0;
}

CacheMoveResult MoveCacheFiles(const std::string& oldFolder, const FrameCache& target, int lastSolved,
                               int lastMeshed) {
  CacheMoveResult r;
  std::string root = vorel::host::NormalizePath(target.cacheRoot);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The new root itself may be made, never its parents (a typo makes no
  // folders anywhere); a folder that cannot be made says why.
  std::string why;
  for (const std::string& f : {root, root + "/Vorel", WithoutSlash(target.SystemFolder()),
                               WithoutSlash(target.SurfaceFolder()), target.SystemFolder() + "maps"}) {
    if (MakeFolderLevel(f, why)) continue;
    r.failed = 1;
    r.failure = why;
    return r;
  }

  // Copying a folder onto itself and then deleting the "source" would
  // destroy the whole cache.
  if (SameFolder(oldFolder, target.SystemFolder())) {
    r.sameFolder = true;
    return r;
  }
  const std::string old = WithSlash(oldFolder);
  const std::string to = target.SystemFolder();
  // Frames already in the target are another cache's, unless they are what
  // an earlier move of this cache left there: a copy that did not finish,
  // or the folder this cache was moved away from.
  std::string from, movedTo;
  const bool ours = (ReadMarker(to + kMovingMarker, from) && SameFolder(from, old)) ||
                    (ReadMarker(to + kMovedMarker, movedTo) &&
                     SameFolder(SystemFolderOf(movedTo, target.systemName), old));
  if (!ours && HoldsCacheFiles(to)) {
    r.failed = 1;
    r.failure = WithoutSlash(to) + ": holds another cache";
    return r;
  }
  std::vector<std::pair<std::string, std::string>> files;  // from, to
  const int lastFrame = std::min(lastSolved, FrameCache::kMaxFrames - 1);
  const int lastMesh = std::min(lastMeshed, FrameCache::kMaxFrames - 1);
  for (int j = 0; j <= lastMesh; ++j) files.emplace_back(old + "surface/" + Numbered("m%05d.bin", j), target.MeshPath(j));
  for (int i = 0; i <= lastFrame; ++i) files.emplace_back(old + Numbered("%05d.Vorel", i), target.FramePath(i));

  // Copy everything, then delete: at every moment one folder holds the
  // whole cache, and the markers say which. Until the old folder's marker
  // is written the target is an unfinished copy; from then on it is the
  // cache, and the old folder only points to it.
  std::error_code ec;
  Step();
  if (!WriteMarker(to + kMovingMarker, MarkerText(Absolute(old), old), why)) {
    r.failed = 1;
    r.failure = why;
    return r;
  }
  std::vector<const std::string*> copied, sources;
  for (const auto& f : files) {
    if (!fs::is_regular_file(f.first, ec)) {
      ++r.missing;
      continue;
    }
    Step();
    if (CopyChecked(f.first, f.second, why)) {
      copied.push_back(&f.second);
      sources.push_back(&f.first);
      continue;
    }
    if (r.failed++ == 0) r.failure = why;
  }
  if (r.failed == 0) {
    Step();
    if (!WriteMarker(old + kMovedMarker, MarkerText(Absolute(root), old), why)) {
      r.failed = 1;
      r.failure = why;
    }
  }
  if (r.failed > 0) {
    for (const std::string* copy : copied) fs::remove(*copy, ec);
    fs::remove(to + kMovingMarker, ec);
    return r;
  }
  // A target the cache was once moved away from keeps pointing to where it
  // went until the copy back is whole: a scene naming it still finds the
  // cache, should this move be killed and its copies go again.
  Step();
  fs::remove(to + kMovedMarker, ec);
  Step();
  fs::remove(to + kMovingMarker, ec);
  for (const std::string* source : sources) {
    Step();
    fs::remove(*source, ec);
  }
  r.moved = int(sources.size());
  return r;
}

void TraceCacheMove(std::string& root, const std::string& name, std::string& note) {
  note.clear();
  // The folder the trace falls back on when a marker is not followed: the
  // last one of the chain that holds a cache.
  std::string keep = root;
  // A chain of moves is followed; a marker naming a folder already seen
  // (never written by a move, but a copied folder may hold one) ends it.
  for (int hop = 0; hop < 16; ++hop) {
    const std::string here = SystemFolderOf(root, name);
    int32_t stamp = 0;
    if (CacheStampOf(here, stamp)) keep = root;
    const std::string whole = "the whole cache in " + WithoutSlash(SystemFolderOf(keep, name)) + " is used.";
    auto refused = [&](const char* marker, const std::string& why) {
      note = "Vorel-> The marker " + here + marker + " is not followed (" + why + "): " + whole;
      root = keep;
    };
    Marker from;
    std::string why;
    const MarkerRead moving = ReadMarker(here + kMovingMarker, from, &why);
    if (moving == MarkerRead::kRefused) return refused(kMovingMarker, why);
    if (moving == MarkerRead::kRead) {
      // The copy into this folder did not finish: its source was not yet
      // touched, and holds the whole cache.
      const std::string source = WithoutSlash(from.folder);
      const std::string tail = "/Vorel/" + name;
      if (source.size() > tail.size() && source.compare(source.size() - tail.size(), tail.size(), tail) == 0 &&
          vorel::host::DirectoryExists(source)) {
        if (!HoldsThisCache(from, here, source))
          return refused(kMovingMarker, "it names " + source + ", which holds no cache of this system");
        note = "Vorel-> The move of the cache into " + WithoutSlash(here) +
               " did not finish: the whole cache in " + source + " is used.";
        root = source.substr(0, source.size() - tail.size());
      }
      return;
    }
    Marker to;
    const MarkerRead moved = ReadMarker(here + kMovedMarker, to, &why);
    if (moved == MarkerRead::kRefused) return refused(kMovedMarker, why);
    if (moved == MarkerRead::kNone) return;
    const std::string next = SystemFolderOf(to.folder, name);
    if (!vorel::host::DirectoryExists(next) || vorel::host::FileExists(next + kMovingMarker)) {
      // Moved away, but the copy never finished: this folder is still whole.
      note = "Vorel-> The move of the cache to " + WithoutSlash(next) + " did not finish: " + whole;
      return;
    }
    if (SameFolder(next, here)) return;
    // A folder the cache has moved on from holds only its own marker.
    Marker onward;
    if (!HoldsThisCache(to, here, next) && ReadMarker(next + kMovedMarker, onward) != MarkerRead::kRead)
      return refused(kMovedMarker, "it names " + WithoutSlash(next) + ", which holds no cache of this system");
    note = "Vorel-> The cache was moved from " + WithoutSlash(here) + " to " + WithoutSlash(next) +
           ": the cache there is used. Save your scene.";
    root = to.folder;
  }
}

namespace {
constexpr const char* kCopyingMarker = "Vorel.copying";

// Whether a folder holds nothing but side files of processes that are gone:
// a claim killed while it wrote its copy mark, before the mark was in place.
bool OnlyDeadSideFiles(const std::string& folder) {
  std::error_code ec;
  int dead = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!vorel::host::ProcessGone(vorel::host::SideFilePid(it->path().filename().string()))) return false;
    ++dead;
  }
  return !ec && dead > 0;
}

// The claim of a copy whose process is gone: its mark's pid, or, where the
// mark never got in place, the folder holding only the side files of a
// dead process.
bool DeadCopyClaim(const std::string& folder, std::string& pid) {
  Marker m;
  const MarkerRead read = ReadMarker(folder + "/" + kCopyingMarker, m);
  pid = m.folder;
  if (read == MarkerRead::kNone) return OnlyDeadSideFiles(folder);
  return read == MarkerRead::kRead && vorel::host::ProcessGone(std::strtol(pid.c_str(), nullptr, 10));
}

// A folder claimed for a copy whose process is gone (a save killed while it
// copied the cache under the scene's name) holds a part of a cache that no
// scene names: it is put aside under a name of this process's own, checked
// again there (a live claim taken in between goes back), and removed.
bool RemoveDeadCopy(const std::string& folder) {
  std::string pid, again;
  if (!DeadCopyClaim(folder, pid)) return false;
  const std::string aside = folder + ".abandoned" + std::to_string(getpid());
  if (std::rename(folder.c_str(), aside.c_str()) != 0) return false;
  if (!DeadCopyClaim(aside, again) || again != pid) {
    std::rename(aside.c_str(), folder.c_str());
    return false;
  }
  std::error_code ec;
  fs::remove_all(aside, ec);
  return true;
}
}  // namespace

FolderClaim ClaimCacheFolder(const std::string& root, const std::string& name, bool forCopy) {
  const std::string base = WithoutSlash(root) + "/Vorel";
  std::string why;
  if (!MakeFolderLevel(base, why)) return FolderClaim::kCannotCreate;  // the root is not made
  const std::string folder = base + "/" + name;
  // One mkdir: of two processes claiming one name, exactly one succeeds,
  // and a name already taken by anything (a link included) fails.
  if (::mkdir(folder.c_str(), 0777) != 0) {
    if (errno != EEXIST) return FolderClaim::kCannotCreate;
    if (!RemoveDeadCopy(folder) || ::mkdir(folder.c_str(), 0777) != 0) return FolderClaim::kTaken;
  }
  if (forCopy && !WriteMarker(folder + "/" + kCopyingMarker, std::to_string(getpid()), why)) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return FolderClaim::kCannotCreate;
  }
  MakeFolderLevel(folder + "/surface", why);
  MakeFolderLevel(folder + "/maps", why);
  return FolderClaim::kClaimed;
}

void FinishCacheCopy(const std::string& root, const std::string& name) {
  std::remove((WithoutSlash(root) + "/Vorel/" + name + "/" + kCopyingMarker).c_str());
}

bool KeepNamedCopy(const std::string& root, const std::string& name) {
  const std::string marker = WithoutSlash(root) + "/Vorel/" + name + "/" + kCopyingMarker;
  Marker m;
  if (ReadMarker(marker, m) != MarkerRead::kRead) return false;
  if (!vorel::host::ProcessGone(std::strtol(m.folder.c_str(), nullptr, 10))) return false;
  return std::remove(marker.c_str()) == 0;
}

namespace {
// Opens and try-locks one lock file; -1 with `failure` set when it cannot be
// opened or another holds it (then naming the folder and what the lock
// file says of the holder).
// Whether an open lock file may be written: a plain file of one link. A hard
// link planted at the lock's name would have the holder's text written into
// (and the file it shares emptied by) every lock taken.
bool PlainSingleFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

int TryLock(const std::string& path, const std::string& folder, std::string& failure) {
  // Opened without truncating: nothing is written before the file is known
  // to be the lock's own.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    failure = path + ": " + (errno == ELOOP ? "a link stands at the lock file's name" : std::strerror(errno));
    return -1;
  }
  if (!PlainSingleFile(fd)) {
    ::close(fd);
    failure = path + ": not a plain file of one link (a link or another kind of file stands at the lock "
                     "file's name); it is left as it is";
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int err = errno;
  char text[96] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  ::close(fd);
  if (err != EWOULDBLOCK) {
    failure = path + ": " + std::strerror(err);
    return -1;
  }
  // "<pid> <operation>"; a file of an earlier build holds the pid alone,
  // and such a build locks only to solve.
  char* rest = text;
  const long pid = n > 0 ? std::strtol(text, &rest, 10) : 0;
  std::string what = "solve";
  if (rest && *rest == ' ') {
    what = rest + 1;
    what = what.substr(0, what.find_first_of("\r\n"));
    if (what.empty() || what.size() > 40) what = "solve";
  }
  failure = "the cache folder " + folder + " is in use by another " + what;
  if (pid > 0) failure += " (process " + std::to_string(pid) + ")";
  return -1;
}

// Says who holds the lock now; what a killed holder wrote goes.
void StampHolder(int fd, const std::string& text) {
  // A link made to the file while it is held is not written through either.
  if (!PlainSingleFile(fd)) return;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
    // The text only names the holder in a refusal; the lock holds without it.
  }
}

bool MarkerTempName(const std::string& n) {
  for (const char* marker : {kMovedMarker, kMovingMarker}) {
    const std::string head = std::string(marker) + ".";
    if (n.size() > head.size() && n.compare(0, head.size(), head) == 0 &&
        std::all_of(n.begin() + long(head.size()), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return vorel::host::ProcessGone(std::strtol(n.c_str() + head.size(), nullptr, 10));
  }
  return false;
}
}  // namespace

int RemoveDeadWriteLeftovers(const std::string& folder) {
  int removed = 0;
  std::error_code ec;
  for (const std::string& dir : {WithSlash(folder), WithSlash(folder) + "surface/"}) {
    std::vector<fs::path> dead;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      if (vorel::host::ProcessGone(vorel::host::SideFilePid(n)) || MarkerTempName(n)) dead.push_back(it->path());
    }
    ec.clear();
    for (const fs::path& p : dead) removed += fs::remove(p, ec) ? 1 : 0;
  }
  return removed;
}

namespace {
// Whether `d` is a partial target of a move: a folder whose "Vorel.moving"
// names a source folder that still holds this cache (of the stamp the marker
// names). The source is then whole (a move deletes nothing of its source
// before the target's marker goes), and the copies in `d` are no cache. A
// marker that cannot be read, or whose source no longer holds the cache
// (the copies may be all that is left of it), leaves `d` as it is.
bool PartialMoveTarget(const std::string& d) {
  Marker m;
  if (ReadMarker(d + "/" + kMovingMarker, m) != MarkerRead::kRead) return false;
  const std::string source = WithoutSlash(m.folder);
  if (SameFolder(source, d)) return false;
  return HoldsThisCache(m, d, source);
}

// Removes what a move copied into `d` (frames, surfaces, side files of dead
// writers), then its marker, last, so that a cleanup cut short is finished
// by the next one. Unless `keepFolder`, the folders go too when nothing else
// is left in them (a marker of an earlier move away from `d` keeps it).
void RemoveMoveCopies(const std::string& d, bool keepFolder) {
  std::error_code ec;
  std::vector<fs::path> copies;
  auto collect = [&](const std::string& dir, bool (*named)(const std::string&)) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (named(it->path().filename().string()) && !fs::is_directory(it->symlink_status(ec)))
        copies.push_back(it->path());
    ec.clear();
  };
  collect(d, FrameFileName);
  collect(d + "/surface", MeshFileName);
  for (const fs::path& p : copies) fs::remove(p, ec);
  RemoveDeadWriteLeftovers(d);
  fs::remove(d + "/" + kMovingMarker, ec);
  if (keepFolder) return;
  fs::remove(d + "/surface", ec);  // each only when empty
  fs::remove(d + "/maps", ec);
  std::vector<std::string> left;
  for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec))
    left.push_back(it->path().filename().string());
  if (ec || (!left.empty() && !(left.size() == 1 && left[0] == "Vorel.lock"))) return;
  // Only the lock file this cleanup holds is left; the lock beside the
  // folder stays, so no other process takes the folder meanwhile.
  fs::remove(d + "/Vorel.lock", ec);
  fs::remove(d, ec);
}
}  // namespace

int CacheFolderLock::RemoveDeadMoveTargets(const std::string& held) {
  const size_t slash = held.rfind('/');
  if (slash == std::string::npos || slash == 0) return 0;
  std::error_code ec;
  std::vector<std::string> marked;
  for (fs::directory_iterator it(held.substr(0, slash), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string d = it->path().string();
    if (fs::is_directory(it->symlink_status(ec)) && vorel::host::PathExists(d + "/" + kMovingMarker))
      marked.push_back(d);
  }
  int removed = 0;
  for (const std::string& d : marked) {
    // A running move holds its target's lock from before its marker is
    // written until after it is gone: a folder whose lock can be taken has
    // no live mover.
    const bool own = d == held;
    CacheFolderLock other;
    std::string why;
    if (!own && !other.TakeLock(d, why, "cleanup")) continue;
    if (!PartialMoveTarget(d)) continue;
    RemoveMoveCopies(d, own);
    ++removed;
  }
  return removed;
}

bool CacheFolderLock::Holds(const std::string& folder) const {
  return fd_ >= 0 && WithoutSlash(folder) == folder_;
}

bool CacheFolderLock::Acquire(const std::string& folder, std::string& failure, const char* operation) {
  const std::string f = WithoutSlash(folder);
  if (Holds(f)) return true;
  Release();
  if (!TakeLock(f, failure, operation)) return false;
  RemoveDeadWriteLeftovers(f);
  RemoveDeadMoveTargets(f);
  return true;
}

bool CacheFolderLock::TakeLock(const std::string& f, std::string& failure, const char* operation) {
  // Only the folder beside which the lock lies (<root>/Vorel) and the folder
  // itself are made, one level each: a root that is not there (a temporary
  // folder named wrong) is refused, never made with its parents.
  const size_t slash = f.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolderLevel(f.substr(0, slash), failure)) return false;
  const int fd = TryLock(f + ".lock", f, failure);
  if (fd < 0) return false;
  const int legacy = MakeFolderLevel(f, failure) ? TryLock(f + "/Vorel.lock", f, failure) : -1;
  if (legacy < 0) {
    ::close(fd);
    return false;
  }
  const std::string pid = std::to_string(getpid());
  StampHolder(fd, pid + " " + (operation && *operation ? operation : "solve") + "\n");
  StampHolder(legacy, pid + "\n");
  fd_ = fd;
  legacyFd_ = legacy;
  folder_ = f;
  return true;
}

void CacheFolderLock::Release() {
  if (fd_ < 0) return;
  // A text left behind names a process that no longer holds the lock; the
  // next holder overwrites it.
  for (int* fd : {&legacyFd_, &fd_}) {
    if (*fd < 0) continue;
    if (PlainSingleFile(*fd) && ::ftruncate(*fd, 0) != 0) {
    }
    ::close(*fd);
    *fd = -1;
  }
  folder_.clear();
}

int LastFrameOnDisk(const FrameCache& cache, int from) {
  for (int i = std::min(from, FrameCache::kMaxFrames - 1); i >= 0; --i)
    if (cache.FrameReadsWhole(i)) return i;
  return -1;
}
