// vorel-bench [area ...] [--option value ...]: runs the registered
// measurements (all, or the areas named) and prints key: value lines.
#include <omp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

#include "bench/bench.h"
#include "host/core/files.h"

namespace {

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: vorel-bench [area ...] [--option value ...]\n"
               "Runs the areas named (every area when none is) and prints key: value lines.\n"
               "Each area reads only the options listed under it; bench/README.md tells what each prints.\n\nareas:\n");
  for (const auto& e : vorel_bench::Registry()) {
    std::fprintf(to, "  %-14s %s\n", e.name.c_str(), e.summary.c_str());
    for (const auto& o : e.options)
      std::fprintf(to, "      --%-15s %-8s %s\n", o.name.c_str(), o.kind.c_str(), o.help.c_str());
  }
}

// "of at least 2", "from 1 to 99": the values a number option takes.
std::string Bounds(double least, const std::optional<double>& most) {
  std::ostringstream s;
  s.precision(12);
  if (most) s << "from " << least << " to " << *most;
  else s << "of at least " << least;
  return s.str();
}

// False with the reason when value is not of the option's kind, or lies
// outside its least and most.
bool ValueFits(const vorel_bench::OptionSpec& o, const std::string& value, std::string& why) {
  if (o.kind == "path") {
    why = "an empty folder name";
    return !value.empty();
  }
  if (o.kind == "count" || o.kind == "whole") {
    const double least = o.least.value_or(o.kind == "count" ? 1 : 0);
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    // The areas keep counts in an int: a larger one would wrap round.
    const double most = o.most.value_or(double(std::numeric_limits<int>::max()));
    why = "not a whole number " + Bounds(least, o.most || double(v) > most ? std::optional<double>(most) : o.most);
    return !value.empty() && *end == '\0' && errno == 0 && double(v) >= least && double(v) <= most;
  }
  if (o.kind == "number") {
    const double least = o.least.value_or(0.0);
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    why = "not a number " + Bounds(least, o.most);
    return !value.empty() && *end == '\0' && std::isfinite(v) && v >= least && (!o.most || v <= *o.most);
  }
  std::stringstream choices(o.kind);
  for (std::string c; std::getline(choices, c, '|');)
    if (c == value) return true;
  why = "not one of " + o.kind;
  return false;
}

// Reads the command line into the areas to run and Args(); answers false
// after naming what it refuses on standard error.
bool ReadCommandLine(int argc, char** argv, std::set<std::string>& areas) {
  const auto& registry = vorel_bench::Registry();
  std::vector<std::pair<std::string, std::string>> options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vorel-bench: option %s has no value\n", a.c_str());
        return false;
      }
      options.emplace_back(a.substr(2), argv[++i]);
      continue;
    }
    bool known = false;
    for (const auto& e : registry) known = known || e.name == a;
    if (!known) {
      std::fprintf(stderr, "vorel-bench: unknown area \"%s\" (vorel-bench --help lists them)\n", a.c_str());
      return false;
    }
    areas.insert(a);
  }
  for (const auto& [name, value] : options) {
    bool taken = false;
    for (const auto& e : registry) {
      if (!areas.empty() && !areas.count(e.name)) continue;
      for (const auto& o : e.options) {
        if (o.name != name) continue;
        taken = true;
        std::string why;
        if (!ValueFits(o, value, why)) {
          std::fprintf(stderr, "vorel-bench: --%s %s: %s (area %s)\n", name.c_str(), value.c_str(), why.c_str(),
                       e.name.c_str());
          return false;
        }
      }
    }
    if (!taken) {
      std::fprintf(stderr, "vorel-bench: unknown option --%s%s (vorel-bench --help lists each area's)\n",
                   name.c_str(), areas.empty() ? "" : " for the areas named");
      return false;
    }
    vorel_bench::Args().push_back("--" + name);
    vorel_bench::Args().push_back(value);
  }
  return true;
}

int RunAreas(const std::set<std::string>& areas) {
  vorel_bench::Print("threads", omp_get_max_threads());
  int ran = 0;
  for (const auto& e : vorel_bench::Registry()) {
    if (!areas.empty() && !areas.count(e.name)) continue;
    e.run();
    ++ran;
  }
  vorel_bench::Print("benchmarks", ran);
  return 0;
}

volatile sig_atomic_t gWorker = 0;
void ForwardStop(int sig) {
  if (gWorker > 0) ::kill(pid_t(gWorker), sig);
}

}  // namespace

// The areas run in a child process whose temporary folder is a scratch
// folder of its own, "vorel_bench_<this process's pid>" in the temporary
// folder; this process waits for it and removes that folder
// however the child ended (finished, stopped by SIGINT or SIGTERM, crashed),
// so that no frame files, caches or solver inputs stay behind.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      PrintUsage(stdout);
      return 0;
    }
  }
  std::set<std::string> areas;
  if (!ReadCommandLine(argc, argv, areas)) return 2;

  const std::string temp = vorel::host::TempPath();
  const pid_t parent = ::getpid();
  std::fflush(stdout);
  const pid_t worker = ::fork();
  if (worker < 0) {
    std::perror("vorel-bench: fork");
    return 1;
  }
  if (worker == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    const std::string scratch = temp + "vorel_bench_" + std::to_string(parent);
    std::error_code ec;
    std::filesystem::create_directories(scratch, ec);
    ::setenv("TMPDIR", scratch.c_str(), 1);
    const int rc = RunAreas(areas);
    std::fflush(stdout);
    ::_exit(rc);
  }
  gWorker = worker;
  struct sigaction sa {};
  sa.sa_handler = ForwardStop;
  sigemptyset(&sa.sa_mask);
  // A signal the caller ignores (as a shell does SIGINT for a job in the
  // background) stays ignored here as it does in the child.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::sigaction(sig, &sa, nullptr);
  }
  int status = 0;
  while (::waitpid(worker, &status, 0) < 0 && errno == EINTR) {
  }
  std::error_code ec;
  std::filesystem::remove_all(temp + "vorel_bench_" + std::to_string(parent), ec);
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "vorel-bench: stopped by signal %d; its temporary files are removed\n", WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
