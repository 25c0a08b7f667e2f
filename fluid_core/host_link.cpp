#include "fluid_core/host_link.h"

#include <cstdio>
#include <mutex>

#include "host/core/clock.h"
#include "host/core/files.h"
#include "host/core/hostdirs.h"
#include "host/core/interaction.h"

namespace solver_host {
namespace {
std::function<bool()>& AbortHook() {
  static std::function<bool()> hook;
  return hook;
}
}  // namespace

bool AbortRequested() {
  auto& hook = AbortHook();
  if (hook) return hook();
  // The host's own test: let it handle its messages, then Escape counts
  // only while the host's window is in front.
  vorel::host::ProcessPendingMessages();
  if (GetForegroundWindow() != vorel::host::MainWindow()) return false;
  return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

void SetAbortTest(std::function<bool()> test) { AbortHook() = std::move(test); }

int Rand15() { return HostRand(); }

void SeedRand(unsigned seed) { HostSRand(seed); }

unsigned ClockMs() { return unsigned(GetTickCount()); }

std::string InstallFolder() { return vorel::host::HostDirectory(APP_MAX_SYS_ROOT_DIR); }

std::string TempPath() {
  char buf[4096];
  DWORD n = GetTempPathA(sizeof buf, buf);
  // When no private folder can be made in it (the host says why), the
  // folder named stays the root, so that what is refused there names the
  // real cause (a read-only file system, no space), not a folder elsewhere.
  const std::string t = (n > 0 && n < sizeof buf) ? std::string(buf, n) : vorel::host::TempPath();
  // A temporary folder that is not there is never made: a TMPDIR typed wrong
  // would make folders anywhere. It is said (once for each name), and every
  // cache operation below it is refused, naming it.
  static std::mutex mutex;
  static std::string said;
  std::lock_guard<std::mutex> lock(mutex);
  if (!vorel::host::DirectoryExists(t) && said != t) {
    said = t;
    std::fprintf(stderr, "Vorel-> The temporary folder %s (TMPDIR) does not exist; it is not made, and no cache "
                 "is written below it.\n", t.c_str());
  }
  return t;
}
}  // namespace solver_host
