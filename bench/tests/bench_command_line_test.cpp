// vorel-bench's command line: help runs nothing, a mistake is named and
// refused before anything runs, and a run stopped early leaves nothing in
// the temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// code stays -1 when the child did not exit normally (killed by a signal).
struct BenchRun {
  int code = -1;
  std::string out, err;
};

// Runs vorel-bench with args, its temporary folder set to tmp.
BenchRun RunBench(const std::vector<std::string>& args, const std::string& tmp) {
  // The captured streams live inside tmp but are removed before returning, so tmp afterwards holds
  // only what vorel-bench left there.
  const std::string dir = tmp + "/.streams";
  std::filesystem::create_directories(dir);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::dup2(::open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    // argv[0] is the executable's own path, followed by the args and a null pointer, as execv
    // needs.
    std::vector<char*> argv{const_cast<char*>(VOREL_BENCH_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(VOREL_BENCH_EXE, argv.data());
    ::_exit(127);
  }
  BenchRun r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Reads a whole file into a string; a missing file gives an empty string.
  auto slurp = [](const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  r.out = slurp(dir + "/out");
  r.err = slurp(dir + "/err");
  std::filesystem::remove_all(dir);
  return r;
}

// One folder per test process, named by its pid, so test processes running at once don't share it;
// TearDown removes it whatever a test left.
class BenchCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = (std::filesystem::temp_directory_path() / ("vorel-bench-args-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(tmp_);
  }
  void TearDown() override { std::filesystem::remove_all(tmp_); }
  bool TempFolderEmpty() const { return std::filesystem::is_empty(tmp_); }
  std::string tmp_;
};

// An area is named after the flag too, to show the flag wins. "threads:" is the first line
// RunAreas prints, so its absence shows no area ran.
TEST_F(BenchCommandLine, HelpListsEveryAreaAndItsOptionsAndRunsNothing) {
  for (const char* flag : {"--help", "-h"}) {
    const BenchRun r = RunBench({flag, "solver"}, tmp_);
    EXPECT_EQ(r.code, 0) << flag;
    for (const char* text : {"solver", "mesher", "engine", "batch", "display", "fill", "shape_lattice", "gpu-solver",
                             "gpu-route", "cores", "--impact-seconds", "--bowl"})
      EXPECT_NE(r.out.find(text), std::string::npos) << flag << " does not list " << text;
    EXPECT_EQ(r.out.find("threads:"), std::string::npos) << flag << " ran an area:\n" << r.out;
  }
}

// Each bad line must exit with 2, ReadCommandLine's refusal, name the offending word or bound on
// standard error and print no "threads:".
TEST_F(BenchCommandLine, MistakesAreNamedAndRefusedBeforeAnythingRuns) {
  const struct {
    std::vector<std::string> args;
    const char* named;
  } kBad[] = {
      {{"batsh"}, "\"batsh\""},
      {{"batch", "--frame", "2"}, "--frame"},
      {{"batch", "--frames", "abc"}, "--frames abc"},
      {{"batch", "--frames", "-3"}, "--frames -3"},
      // Below or above an option's own bounds: named with them, never run
      // with another value.
      {{"batch", "--frames", "1"}, "--frames 1: not a whole number of at least 2 (area batch)"},
      {{"engine", "--faces", "1"}, "--faces 1: not a whole number of at least 2"},
      {{"fill", "--points", "0.5"}, "--points 0.5: not a number of at least 1"},
      {{"solver", "--repeats", "100"}, "--repeats 100: not a whole number from 1 to 99"},
      {{"solver", "--impact-seconds", "61"}, "--impact-seconds 61: not a number from 0 to 60"},
      // A count beyond what the areas hold would run wrapped round.
      {{"engine", "--frames", "2147483648"}, "--frames 2147483648: not a whole number from 1 to 2147483647"},
      {{"--frames", "1"}, "(area batch)"},  // every area runs, batch among them
      {{"batch", "--bowl", "cup"}, "--bowl cup"},
      {{"solver", "--impact-seconds", "nan"}, "--impact-seconds nan"},
      {{"solver", "--bowl", "box"}, "--bowl"},  // an option of another area
      {{"solver", "--frames"}, "--frames"},
  };
  for (const auto& c : kBad) {
    const BenchRun r = RunBench(c.args, tmp_);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(r.code, 2) << line;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << line << "-> " << r.err;
    EXPECT_EQ(r.out.find("threads:"), std::string::npos) << line << "ran an area";
  }
  // Refusal comes before the fork, so no scratch folder is ever made in tmp.
  EXPECT_TRUE(TempFolderEmpty());
}

// alarm bounds the test: if frames never appear or the run does not stop, SIGALRM ends the test
// process.
TEST_F(BenchCommandLine, ARunStoppedEarlyLeavesNothingInTheTemporaryFolder) {
  ::alarm(240);
  // With 100000 frames the batch run lasts far longer than the wait below, so it is still running
  // when stopped.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(VOREL_BENCH_EXE, VOREL_BENCH_EXE, "batch", "--fill", "0", "--frames", "100000",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // Stopped once the run has frames on disk.
  bool writing = false;
  // Polls every 20 ms for up to 6000 tries (120 s) for a second frame file anywhere under tmp. The
  // error_code forms keep a folder that vanishes mid-walk from throwing.
  for (int i = 0; i < 6000 && !writing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(tmp_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      writing = writing || it->path().filename() == "00002.Vorel";
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::alarm(0);
  EXPECT_TRUE(writing);
  ASSERT_TRUE(WIFEXITED(status));
  // main forwards SIGTERM to its worker, which dies by that signal; main then removes the scratch
  // folder and returns 128 + the signal number.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  // The worker's scratch folder, frames included, must be gone after the forced stop.
  EXPECT_TRUE(TempFolderEmpty());
}

}  // namespace
