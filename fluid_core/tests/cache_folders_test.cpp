// Moving a cache between roots and finding the last frame on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "fluid_core/cache_folders.h"
#include "solver_test_util.h"

using solver_test::ReadAll;
using solver_test::WriteAll;

namespace {
FrameCache At(const std::string& root, const std::string& name) {
  FrameCache c;
  c.cacheRoot = root;
  c.systemName = name;
  return c;
}

// The bytes of frame i as Populate writes it: frame 0 an empty frame of
// stamp 7 (what makes the folder a cache the markers may lead to), the
// others contents that name them.
std::vector<unsigned char> FrameBytesOf(int i) {
  if (i > 0) return {'f', (unsigned char)i};
  std::vector<unsigned char> b(size_t(ParticleFrameFile::kArraysStart), 0);
  const ParticleFrameHeader h{FluidSolver::kFrameTag, 7, 0, 216.0f};
  std::memcpy(b.data(), &h, sizeof h);
  return b;
}

// Frames 0..frames-1 and meshes 0..meshes-1 with contents that name them.
void Populate(const FrameCache& c, int frames, int meshes) {
  vorel::host::MakeDirectories(c.SurfaceFolder());
  for (int i = 0; i < frames; ++i) WriteAll(c.FramePath(i), FrameBytesOf(i));
  for (int j = 0; j < meshes; ++j) WriteAll(c.MeshPath(j), {'m', (unsigned char)j, 0});
}
}  // namespace

TEST(CacheMove, MovesFramesAndMeshesAndMakesTheFolders) {
  const std::string dir = solver_test::ScratchDir("move");
  const FrameCache old = At(dir + "/a", "sys");
  Populate(old, 6, 3);
  WriteAll(old.SystemFolder() + "Vorel.log", {'l'});
  // A root whose parent is missing (a typo) is refused: no folder is made.
  const FrameCache typo = At(dir + "/b/new_root", "sys");
  CacheMoveResult r = MoveCacheFiles(old.SystemFolder(), typo, 5, 2);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.failure, dir + "/b: the folder does not exist");
  EXPECT_FALSE(vorel::host::PathExists(dir + "/b"));
  EXPECT_TRUE(vorel::host::FileExists(old.FramePath(5)));
  const FrameCache now = At(dir + "/new_root", "sys");
  r = MoveCacheFiles(old.SystemFolder(), now, 5, 2);
  EXPECT_FALSE(r.sameFolder);
  EXPECT_EQ(r.moved, 9);
  EXPECT_EQ(r.failed, 0);
  EXPECT_TRUE(vorel::host::DirectoryExists(now.SurfaceFolder()));
  EXPECT_TRUE(vorel::host::DirectoryExists(now.SystemFolder() + "maps"));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ReadAll(now.FramePath(i)), FrameBytesOf(i));
    EXPECT_FALSE(vorel::host::FileExists(old.FramePath(i)));
  }
  for (int j = 0; j < 3; ++j) EXPECT_FALSE(vorel::host::FileExists(old.MeshPath(j)));
  EXPECT_TRUE(vorel::host::FileExists(old.SystemFolder() + "Vorel.log"));  // the log stays
}

TEST(CacheMove, SameFolderKeepsTheCache) {
  const std::string dir = solver_test::ScratchDir("move_same");
  const FrameCache c = At(dir, "sys");
  Populate(c, 4, 2);
  // The same folder spelled differently: trailing separator and backslashes.
  std::string spelled = c.SystemFolder();
  spelled.pop_back();
  for (char& ch : spelled)
    if (ch == '/') ch = '\\';
  CacheMoveResult r = MoveCacheFiles(spelled, c, 3, 1);
  EXPECT_TRUE(r.sameFolder);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(vorel::host::FileExists(c.FramePath(i)));
  for (int j = 0; j < 2; ++j) EXPECT_TRUE(vorel::host::FileExists(c.MeshPath(j)));
}

TEST(CacheMove, FailedCopyKeepsTheSourceAndMissingFilesAreCounted) {
  const std::string dir = solver_test::ScratchDir("move_fail");
  const FrameCache old = At(dir + "/a", "sys");
  Populate(old, 3, 0);
  const FrameCache now = At(dir + "/b", "sys");
  vorel::host::MakeDirectories(now.SystemFolder());
  // A folder where frame 1 should go makes its copy fail.
  vorel::host::MakeDirectories(now.FramePath(1));
  vorel::host::MakeDirectories(now.FramePath(1) + "/x");
  CacheMoveResult r = MoveCacheFiles(old.SystemFolder(), now, 4, -1);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.missing, 2);  // frames 3 and 4
  EXPECT_EQ(r.failure.rfind(now.FramePath(1) + ": ", 0), 0u) << r.failure;
  // Nothing moved: the old folder keeps the whole cache, no copy stays.
  EXPECT_EQ(r.moved, 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(vorel::host::FileExists(old.FramePath(i))) << i;
  EXPECT_FALSE(vorel::host::FileExists(now.FramePath(0)));
  EXPECT_FALSE(vorel::host::FileExists(now.FramePath(2)));
}

namespace {
// Runs `body` in a child process and answers how it ended (waitpid status).
template <typename F>
int InChild(F body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

int g_killAt = -1;
void KillAtStep(int step) {
  if (step == g_killAt) raise(SIGKILL);
}

// Whether the folder of `c` holds exactly the frames and meshes Populate
// wrote.
bool WholeCache(const FrameCache& c, int frames, int meshes) {
  for (int i = 0; i < frames; ++i)
    if (ReadAll(c.FramePath(i)) != FrameBytesOf(i)) return false;
  for (int j = 0; j < meshes; ++j)
    if (ReadAll(c.MeshPath(j)) != std::vector<unsigned char>{'m', (unsigned char)j, 0}) return false;
  return true;
}
}  // namespace

// A move killed before any of its steps, between any two of them, or not at
// all: the markers lead from the old root to a folder that holds the whole
// cache, and say so when a move was under way.
TEST(CacheMove, KilledAtAnyStepLeavesOneWholeCacheThatTheMarkersFind) {
  for (const int frames : {6, 1}) {
    const int meshes = frames / 2;
    const int files = frames + meshes;
    // Mark the target, copy, mark the old folder, take the target's marker
    // of an earlier move away from it, unmark the target, delete.
    const int steps = 1 + files + 3 + files;
    for (int k = 0; k <= steps; ++k) {
      const std::string dir = solver_test::ScratchDir("move_kill");
      const FrameCache old = At(dir + "/a", "sys");
      Populate(old, frames, meshes);
      const FrameCache now = At(dir + "/b", "sys");
      g_killAt = k;
      const int status = InChild([&] {
        SetCacheMoveHook(KillAtStep);
        MoveCacheFiles(old.SystemFolder(), now, frames - 1, meshes - 1);
      });
      ASSERT_EQ(k < steps, WIFSIGNALED(status)) << k << " " << status;
      std::string root = old.cacheRoot, note;
      TraceCacheMove(root, "sys", note);
      EXPECT_TRUE(WholeCache(At(root, "sys"), frames, meshes)) << "killed at " << k << " of " << frames;
      // Once the old folder points to the new one, the trace says which
      // folder it took; the whole move ends in the new root.
      EXPECT_EQ(!note.empty(), k > 1 + files) << k << ": " << note;
      if (k == steps) {
        EXPECT_TRUE(vorel::host::FileExists(now.FramePath(0)));
        EXPECT_NE(note.find("was moved"), std::string::npos) << note;
        EXPECT_FALSE(vorel::host::FileExists(old.FramePath(0)));
      }
      // Tracing from the new root agrees.
      std::string fromNew = now.cacheRoot;
      TraceCacheMove(fromNew, "sys", note);
      if (vorel::host::FileExists(now.SystemFolder() + kMovingMarker)) {
        EXPECT_EQ(fromNew, root) << k;
        EXPECT_NE(note.find("did not finish"), std::string::npos) << k << ": " << note;
      }
    }
  }
}

TEST(CacheMove, MovingBackAndOnFollowsTheLastMoveAndATargetWithAnotherCacheIsRefused) {
  const std::string dir = solver_test::ScratchDir("move_chain");
  const FrameCache a = At(dir + "/a", "sys"), b = At(dir + "/b", "sys"), c = At(dir + "/c", "sys");
  Populate(a, 4, 2);
  ASSERT_EQ(MoveCacheFiles(a.SystemFolder(), b, 3, 1).failed, 0);
  ASSERT_EQ(MoveCacheFiles(b.SystemFolder(), a, 3, 1).failed, 0);  // back into its old folder
  ASSERT_EQ(MoveCacheFiles(a.SystemFolder(), c, 3, 1).failed, 0);
  for (const FrameCache* from : {&a, &b, &c}) {
    std::string root = from->cacheRoot, note;
    TraceCacheMove(root, "sys", note);
    EXPECT_EQ(root, c.cacheRoot) << from->cacheRoot;
  }
  EXPECT_TRUE(WholeCache(c, 4, 2));

  // Frames of another cache in the target: nothing is copied or deleted.
  const FrameCache other = At(dir + "/d", "sys");
  vorel::host::MakeDirectories(other.SurfaceFolder());
  WriteAll(other.MeshPath(7), {'o'});
  const CacheMoveResult r = MoveCacheFiles(c.SystemFolder(), other, 3, 1);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.moved, 0);
  EXPECT_NE(r.failure.find(": holds another cache"), std::string::npos) << r.failure;
  EXPECT_TRUE(WholeCache(c, 4, 2));
  EXPECT_FALSE(vorel::host::FileExists(other.FramePath(0)));
  EXPECT_EQ(ReadAll(other.MeshPath(7)), std::vector<unsigned char>{'o'});
}

// A marker is read only as a plain file of a few KiB (a FIFO would block
// the load for ever, a link to an endless file fill the memory) and followed
// only to a folder holding this system's cache: the folder with the whole
// cache stays in use, and the note names the marker.
TEST(CacheMove, MarkersThatAreNoPlainFileOrLeadToNoCacheOfThisSystemAreNotFollowed) {
  const std::string dir = solver_test::ScratchDir("move_markers");
  const FrameCache a = At(dir + "/a", "sys");
  Populate(a, 3, 1);
  const std::string moved = a.SystemFolder() + kMovedMarker, moving = a.SystemFolder() + kMovingMarker;
  const std::string empty = dir + "/empty", foreign = dir + "/foreign", ours = dir + "/ours";
  vorel::host::MakeDirectories(At(empty, "sys").SystemFolder());
  Populate(At(foreign, "sys"), 1, 0);
  std::vector<unsigned char> other = FrameBytesOf(0);
  other[4] = 9;  // another solve's stamp
  WriteAll(At(foreign, "sys").FramePath(0), other);
  Populate(At(ours, "sys"), 3, 1);
  auto text = [](const std::string& t) { return std::vector<unsigned char>(t.begin(), t.end()); };
  const struct {
    const char* label;
    std::function<void()> plant;
    bool followed;
  } cases[] = {
      {"moved FIFO", [&] { ASSERT_EQ(mkfifo(moved.c_str(), 0644), 0); }, false},
      {"moving FIFO", [&] { ASSERT_EQ(mkfifo(moving.c_str(), 0644), 0); }, false},
      {"link to an endless file", [&] { std::filesystem::create_symlink("/dev/zero", moved); }, false},
      {"link to a good marker",
       [&] {
         WriteAll(dir + "/elsewhere", text(ours + "\n"));
         std::filesystem::create_symlink(dir + "/elsewhere", moved);
       },
       false},
      {"too long", [&] { WriteAll(moved, text(ours + "\n" + std::string(5000, 'x'))); }, false},
      {"empty system folder", [&] { WriteAll(moved, text(empty + "\n")); }, false},
      {"another system's cache", [&] { WriteAll(moved, text(foreign + "\n")); }, false},
      {"a stamp that is not the cache's", [&] { WriteAll(moved, text(ours + "\nstamp 9\n")); }, false},
      {"this system's cache", [&] { WriteAll(moved, text(ours + "\n")); }, true},
      {"this system's cache and stamp", [&] { WriteAll(moved, text(ours + "\nstamp 7\n")); }, true},
  };
  for (const auto& c : cases) {
    std::remove(moved.c_str());
    std::remove(moving.c_str());
    c.plant();
    std::string root = a.cacheRoot, note;
    TraceCacheMove(root, "sys", note);
    EXPECT_EQ(root, c.followed ? ours : a.cacheRoot) << c.label;
    EXPECT_EQ(note.find("is not followed") != std::string::npos, !c.followed) << c.label << ": " << note;
  }
}

TEST(CacheClaim, ANameIsClaimedOnceAndAnythingHoldingItIsLeftAlone) {
  const std::string dir = solver_test::ScratchDir("claim");
  EXPECT_EQ(ClaimCacheFolder(dir, "aux001"), FolderClaim::kClaimed);
  EXPECT_TRUE(vorel::host::DirectoryExists(dir + "/Vorel/aux001/surface"));
  EXPECT_TRUE(vorel::host::DirectoryExists(dir + "/Vorel/aux001/maps"));
  WriteAll(dir + "/Vorel/aux001/00000.Vorel", {'f'});
  EXPECT_EQ(ClaimCacheFolder(dir, "aux001"), FolderClaim::kTaken);
  EXPECT_EQ(ReadAll(dir + "/Vorel/aux001/00000.Vorel"), std::vector<unsigned char>{'f'});
  WriteAll(dir + "/Vorel/afile", {'x'});
  EXPECT_EQ(ClaimCacheFolder(dir, "afile"), FolderClaim::kTaken);
  std::filesystem::create_directory_symlink(dir + "/elsewhere", dir + "/Vorel/alink");
  EXPECT_EQ(ClaimCacheFolder(dir, "alink"), FolderClaim::kTaken);
  EXPECT_FALSE(vorel::host::DirectoryExists(dir + "/elsewhere"));
  // Two processes claiming one name: one of them has it.
  int claimed = 0;
  for (int round = 0; round < 2; ++round) {
    const int status = InChild([&] { _exit(ClaimCacheFolder(dir, "raced") == FolderClaim::kClaimed ? 0 : 1); });
    claimed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
  }
  EXPECT_EQ(claimed, 1);
  if (geteuid() != 0) {
    const std::string locked = dir + "/readonly";
    vorel::host::MakeDirectories(locked + "/Vorel");
    chmod((locked + "/Vorel").c_str(), 0555);
    EXPECT_EQ(ClaimCacheFolder(locked, "aux001"), FolderClaim::kCannotCreate);
    chmod((locked + "/Vorel").c_str(), 0755);
  }
}

// A copy under a new name (a scene's save) killed part-way leaves a folder
// no scene names: the next claim of that name removes it and takes the name;
// a copy of a process that still runs keeps it.
TEST(CacheClaim, AFolderOfACopyWhoseProcessIsGoneIsClaimedAgain) {
  const std::string dir = solver_test::ScratchDir("claim_copy");
  const std::string folder = dir + "/Vorel/pour_aux001";
  const int status = InChild([&] {
    if (ClaimCacheFolder(dir, "pour_aux001", true) != FolderClaim::kClaimed) _exit(1);
    WriteAll(folder + "/00000.Vorel", {'p'});
    _exit(0);  // killed before the copy finished
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ClaimCacheFolder(dir, "pour_aux001", true), FolderClaim::kClaimed);
  EXPECT_FALSE(vorel::host::FileExists(folder + "/00000.Vorel"));
  EXPECT_TRUE(vorel::host::DirectoryExists(folder + "/surface"));
  // This process's copy is under way: the name stays taken.
  EXPECT_EQ(ClaimCacheFolder(dir, "pour_aux001", true), FolderClaim::kTaken);
  FinishCacheCopy(dir, "pour_aux001");
  EXPECT_EQ(ClaimCacheFolder(dir, "pour_aux001", true), FolderClaim::kTaken);
  EXPECT_TRUE(vorel::host::DirectoryExists(folder + "/surface"));
  // Killed while it wrote the mark: the folder holds only the mark's side
  // file of a process that is gone; one of a live process keeps the name.
  const std::string cut = dir + "/Vorel/t_aux001";
  const int markCut = InChild([&] {
    vorel::host::MakeDirectories(cut);
    WriteAll(cut + "/Vorel.copying.part" + std::to_string(getpid()) + "-1", {'1'});
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(markCut) && WEXITSTATUS(markCut) == 0);
  EXPECT_EQ(ClaimCacheFolder(dir, "t_aux001", true), FolderClaim::kClaimed);
  FinishCacheCopy(dir, "t_aux001");
  const std::string live = dir + "/Vorel/live_aux001";
  vorel::host::MakeDirectories(live);
  WriteAll(live + "/Vorel.copying.part" + std::to_string(getpid()) + "-1", {'1'});
  EXPECT_EQ(ClaimCacheFolder(dir, "live_aux001", true), FolderClaim::kTaken);
}

TEST(CacheLock, ASecondProcessIsRefusedAndALockLeftByAKilledOneIsTakenOver) {
  const std::string dir = solver_test::ScratchDir("lock");
  const std::string folder = dir + "/Vorel/sys";
  vorel::host::MakeDirectories(folder);
  const pid_t holder = solver_test::HoldCacheLockInChild(folder);
  ASSERT_GT(holder, 0);
  CacheFolderLock lock;
  std::string why;
  EXPECT_FALSE(lock.Acquire(folder + "/", why));
  EXPECT_EQ(why, "the cache folder " + folder + " is in use by another solve (process " +
                     std::to_string(holder) + ")");
  EXPECT_FALSE(lock.Held());
  // The lock lies beside the folder: a folder swapped in its place (an
  // unpack, a folder load) is still held.
  std::filesystem::rename(folder, folder + ".old");
  vorel::host::MakeDirectories(folder);
  EXPECT_FALSE(lock.Acquire(folder, why));
  EXPECT_NE(why.find("(process " + std::to_string(holder) + ")"), std::string::npos) << why;
  solver_test::EndLockHolder(holder);
  // The killed holder's lock file stays, naming it; its lock is gone.
  EXPECT_FALSE(ReadAll(folder + ".lock").empty());
  EXPECT_TRUE(lock.Acquire(folder, why, "unpack")) << why;
  EXPECT_TRUE(lock.Acquire(folder, why));  // held already
  const std::vector<unsigned char> pid = ReadAll(folder + ".lock");
  EXPECT_EQ(std::string(pid.begin(), pid.end()), std::to_string(getpid()) + " unpack\n");
  // Earlier builds lock the folder's own file while they solve.
  const std::vector<unsigned char> legacy = ReadAll(folder + "/Vorel.lock");
  EXPECT_EQ(std::string(legacy.begin(), legacy.end()), std::to_string(getpid()) + "\n");
  lock.Release();
  EXPECT_FALSE(lock.Held());

  // A lock file planted as a link is not followed (nor the file it names
  // written), and the solve is refused.
  const std::string other = dir + "/Vorel/other";
  vorel::host::MakeDirectories(other);
  WriteAll(dir + "/victim", {'v'});
  std::filesystem::create_symlink(dir + "/victim", other + "/Vorel.lock");
  EXPECT_FALSE(lock.Acquire(other, why));
  EXPECT_EQ(why.rfind(other + "/Vorel.lock: ", 0), 0u) << why;
  const std::string beside = dir + "/Vorel/third";
  vorel::host::MakeDirectories(beside);
  std::filesystem::create_symlink(dir + "/victim", beside + ".lock");
  EXPECT_FALSE(lock.Acquire(beside, why));
  EXPECT_EQ(why.rfind(beside + ".lock: ", 0), 0u) << why;
  EXPECT_EQ(ReadAll(dir + "/victim"), std::vector<unsigned char>{'v'});
}

// A lock file that is a hard link to another file, or no plain file at
// all, is refused, naming it, and never written into; a cache root that is
// not there is refused, naming it, and never made.
TEST(CacheLock, ALockFileOfManyLinksAndAMissingRootAreRefusedAndLeftAsTheyAre) {
  const std::string dir = solver_test::ScratchDir("lock_links");
  const std::vector<unsigned char> victim = {'v', 'i', 'c', 't', 'i', 'm'};
  WriteAll(dir + "/victim", victim);
  const std::string beside = dir + "/Vorel/beside", inside = dir + "/Vorel/inside", kind = dir + "/Vorel/kind";
  for (const std::string& f : {beside, inside, kind}) vorel::host::MakeDirectories(f);
  std::filesystem::create_hard_link(dir + "/victim", beside + ".lock");
  std::filesystem::create_hard_link(dir + "/victim", inside + "/Vorel.lock");
  vorel::host::MakeDirectories(kind + ".lock");
  CacheFolderLock lock;
  std::string why;
  for (const auto& [folder, file] : {std::make_pair(beside, beside + ".lock"),
                                     std::make_pair(inside, inside + "/Vorel.lock")}) {
    EXPECT_FALSE(lock.Acquire(folder, why)) << file;
    EXPECT_EQ(why.rfind(file + ": not a plain file of one link", 0), 0u) << why;
  }
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(ReadAll(dir + "/victim"), victim);
  EXPECT_EQ(std::filesystem::hard_link_count(dir + "/victim"), 3u);
  EXPECT_FALSE(lock.Acquire(kind, why));
  EXPECT_EQ(why.rfind(kind + ".lock: ", 0), 0u) << why;

  // A root that is not there (a temporary folder named wrong).
  const std::string missing = dir + "/nope/a";
  EXPECT_FALSE(lock.Acquire(missing + "/Vorel/sys", why));
  EXPECT_EQ(why, missing + ": the folder does not exist");
  EXPECT_EQ(ClaimCacheFolder(missing, "sys"), FolderClaim::kCannotCreate);
  EXPECT_FALSE(vorel::host::PathExists(dir + "/nope"));
  // A root that is there gets its Vorel folder and the system's.
  ASSERT_TRUE(vorel::host::MakeDirectories(dir + "/root"));
  EXPECT_TRUE(lock.Acquire(dir + "/root/Vorel/sys", why)) << why;
  EXPECT_TRUE(vorel::host::DirectoryExists(dir + "/root/Vorel/sys"));
}

// A move killed part-way leaves copies in its target; the next operation
// that takes a lock in that root (any system's) removes them, the marker and
// the folder, once the target's lock shows that no move runs and the source
// still holds the cache. Anything else stays: a target a running move
// holds, a target whose source no longer holds the cache, the marker of an
// earlier move away from the target.
TEST(CacheMove, TheNextLockInARootRemovesAKilledMovesPartialTarget) {
  const int frames = 6, meshes = 3, files = frames + meshes;
  struct Case {
    const char* what;
    int killAt;
    bool live, sourceGone, movedAway, samesystem;
    bool removed;
  };
  const Case cases[] = {
      {"killed while copying", 1 + 4, false, false, false, false, true},
      {"killed once the old folder points to it", 2 + files, false, false, false, false, true},
      {"the lock taken is the target's own", 1 + 4, false, false, false, true, true},
      {"a running move holds it", 1 + 4, true, false, false, false, false},
      {"its source holds the cache no more", 1 + 4, false, true, false, false, false},
      {"the cache was moved away from it before", 1 + 4, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    const std::string dir = solver_test::ScratchDir("move_leftover");
    const FrameCache old = At(dir + "/a", "sys"), now = At(dir + "/b", "sys");
    Populate(old, frames, meshes);
    const std::string target = dir + "/b/Vorel/sys";
    if (c.movedAway) {
      vorel::host::MakeDirectories(target);
      WriteAll(target + "/" + kMovedMarker, {'/', 'x', '\n'});
    }
    // A running move holds the target's lock before it writes anything.
    vorel::host::MakeDirectories(dir + "/b");
    const pid_t holder = c.live ? solver_test::HoldCacheLockInChild(target, "cache move") : 0;
    ASSERT_GE(holder, 0) << c.what;
    g_killAt = c.killAt;
    const int status = InChild([&] {
      SetCacheMoveHook(KillAtStep);
      MoveCacheFiles(old.SystemFolder(), now, frames - 1, meshes - 1);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
    ASSERT_TRUE(vorel::host::FileExists(target + "/" + kMovingMarker)) << c.what;
    ASSERT_TRUE(vorel::host::FileExists(now.FramePath(0))) << c.what;
    if (c.sourceGone)
      for (int i : {0, 1}) std::filesystem::remove(old.FramePath(i));
    CacheFolderLock lock;
    std::string why;
    EXPECT_TRUE(lock.Acquire(c.samesystem ? target : dir + "/b/Vorel/other", why)) << c.what << ": " << why;
    if (holder > 0) solver_test::EndLockHolder(holder);
    if (!c.removed) {
      EXPECT_TRUE(vorel::host::FileExists(now.FramePath(0))) << c.what;
      EXPECT_TRUE(vorel::host::FileExists(target + "/" + kMovingMarker)) << c.what;
      continue;
    }
    EXPECT_FALSE(vorel::host::FileExists(target + "/" + kMovingMarker)) << c.what;
    EXPECT_FALSE(vorel::host::FileExists(now.FramePath(0))) << c.what;
    EXPECT_FALSE(vorel::host::FileExists(now.MeshPath(0))) << c.what;
    EXPECT_EQ(vorel::host::DirectoryExists(target), c.samesystem || c.movedAway) << c.what;
    EXPECT_EQ(vorel::host::FileExists(target + "/" + kMovedMarker), c.movedAway) << c.what;
    // The old folder holds the whole cache, and is the one the markers lead to.
    std::string root = old.cacheRoot, note;
    TraceCacheMove(root, "sys", note);
    EXPECT_EQ(root, old.cacheRoot) << c.what;
    EXPECT_TRUE(WholeCache(old, frames, meshes)) << c.what;
  }
}

// The walk back passes over frames that are gone and frames the reader
// refuses (a NaN, a count that does not fit its length, a cut file, a
// particle of no spacing or mass, of no possible source, a NaN density).
TEST(CacheResume, LastFrameOnDiskWalksBackToAFrameThatReadsWhole) {
  const std::string dir = solver_test::ScratchDir("resume");
  std::unique_ptr<FluidSolver> solver(solver_test::MakeSolver(216.0));
  FrameCache& c = solver->frameCache;
  c = At(dir, "sys");
  vorel::host::MakeDirectories(c.SystemFolder());
  for (int i = 0; i < 8; ++i) {
    solver_test::Put(*solver, Vec3f(0.1f * float(i), 0.0f, 0.0f));
    ASSERT_GT(c.WriteFrame(i, solver->count, 5, 216.0, *solver), 0);
  }
  EXPECT_EQ(LastFrameOnDisk(c, 7), 7);
  // Frame k holds k + 1 particles.
  auto patch = [&](int frame, int64_t offset, float v) {
    std::vector<unsigned char> b = ReadAll(c.FramePath(frame));
    std::memcpy(&b[size_t(offset)], &v, 4);
    WriteAll(c.FramePath(frame), b);
  };
  patch(7, ParticleFrameFile::PosOffset(8) + 4, std::nanf(""));
  EXPECT_EQ(LastFrameOnDisk(c, 7), 6);
  patch(6, ParticleFrameFile::SpacingOffset(7) + 8, 0.0f);
  EXPECT_EQ(LastFrameOnDisk(c, 7), 5);
  patch(5, ParticleFrameFile::MassOffset(6), -2.0f);
  EXPECT_EQ(LastFrameOnDisk(c, 7), 4);
  std::vector<unsigned char> b = ReadAll(c.FramePath(4));
  const int32_t over = 6;  // it holds 5
  std::memcpy(&b[8], &over, 4);
  WriteAll(c.FramePath(4), b);
  EXPECT_EQ(LastFrameOnDisk(c, 7), 3);
  b = ReadAll(c.FramePath(3));
  b.pop_back();
  WriteAll(c.FramePath(3), b);
  EXPECT_EQ(LastFrameOnDisk(c, 7), 2);
  // A source no frame can have, a density no spacing comes from.
  b = ReadAll(c.FramePath(2));
  const int32_t noSource = -5;
  std::memcpy(&b[size_t(ParticleFrameFile::SourceIndexOffset(3) + 8)], &noSource, 4);
  WriteAll(c.FramePath(2), b);
  EXPECT_EQ(LastFrameOnDisk(c, 7), 1);
  patch(1, 12, std::nanf(""));
  EXPECT_EQ(LastFrameOnDisk(c, 7), 0);
  std::remove(c.FramePath(2).c_str());
  EXPECT_EQ(LastFrameOnDisk(c, 7), 0);
  EXPECT_EQ(LastFrameOnDisk(c, -1), -1);
  EXPECT_EQ(LastFrameOnDisk(At(dir, "none"), 4), -1);
}
