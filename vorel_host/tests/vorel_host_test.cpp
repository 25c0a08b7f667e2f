// vorel-host as a program: its options, its own commands and the script
// commands it adds, run on the test plug-ins.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vorel_host/picture.h"

namespace {

const std::string kPlugDir = VOREL_TEST_PLUGIN_DIR;

std::string RunHost(const std::string& script, int& rc) {
  // One script file a test: CTest runs the tests of this file as processes
  // side by side, and one shared name let them run each other's scripts.
  const std::string spath = std::string(VOREL_BINARY_DIR) + "/vorel_host_script_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vhs";
  std::ofstream(spath) << script;
  std::string cmd = std::string(VOREL_HOST_EXE) + " --plugins " + kPlugDir + " " + spath + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  rc = p ? pclose(p) : -1;
  return out;
}

TEST(VorelHost, ScriptDrivesAPluginObjectEndToEnd) {
  std::string dir = VOREL_BINARY_DIR;
  int rc = 0;
  std::string out = RunHost(
      "# a scene of the test plug-in\n"
      "create PlugBlob b1\n"
      "create box \"clip box\"\n"
      "set \"clip box\" height 30\n"
      "set b1 size 5000          # clamped\n"
      "set b1 segments 3\n"
      "set b1 targets \"clip box\"\n"
      "answer cancel\n"
      "set b1 label ask\n"
      "range 0 5\n"
      "escape 1\n"
      "time 2 noredraw\n"
      "move b1 0 0 10\n"
      "export b1 2 " + dir + "/vorel_host_b1.obj\n"
      "save " + dir + "/vorel_host.vsc\n"
      "reset\n"
      "load " + dir + "/vorel_host.vsc\n"
      "get b1 size\n"
      "get b1 targets\n"
      "delete \"clip box\"\n"
      "get b1 targets\n"
      "nodes\n"
      "get b1 nothing\n"
      "echo not reached\n",
      rc);
  EXPECT_NE(rc, 0) << out;
  auto has = [&](const std::string& s) { return out.find(s) != std::string::npos; };
  EXPECT_TRUE(has("created b1 (PlugBlob)")) << out;
  EXPECT_TRUE(has("created clip box (Box)")) << out;
  EXPECT_TRUE(has("b1.size = 1000")) << out;
  EXPECT_TRUE(has("b1.targets = #(clip box)")) << out;
  EXPECT_TRUE(has("[messagebox] Blob: Keep the label? -> 2")) << out;
  EXPECT_TRUE(has("answer Cancel")) << out;
  EXPECT_TRUE(has("escape pressed")) << out;
  EXPECT_TRUE(has("wrote " + dir + "/vorel_host_b1.obj: 4 vertices, 3 faces")) << out;
  EXPECT_TRUE(has("blob loaded (loading=1")) << out;
  EXPECT_TRUE(has("pre-delete 1 node(s)")) << out;
  EXPECT_TRUE(has("b1.targets = #(undefined)")) << out;
  EXPECT_TRUE(has(":23: b1 has no parameter \"nothing\"")) << out;
  EXPECT_FALSE(has("not reached")) << out;
  std::ifstream obj(dir + "/vorel_host_b1.obj");
  std::string first, v0;
  std::getline(obj, first);
  std::getline(obj, v0);
  EXPECT_EQ(v0, "v 0 0 10");  // the pivot vertex, moved with the node
}

// Output of a command line (its standard output only) and its exit code.
std::string RunCommand(const std::string& cmd, int& code) {
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int rc = p ? pclose(p) : -1;
  code = rc >= 0 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// What a program prints at a terminal (a pseudo-terminal of its own) to
// which `typed` is typed, and its exit code (-1 when it did not end).
std::string RunAtTerminal(const std::vector<std::string>& args, const std::string& typed, int& code) {
  int fd = -1;
  const pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  code = -1;
  if (pid < 0) return "";
  if (write(fd, typed.data(), typed.size()) != ssize_t(typed.size())) return "";
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) code = WEXITSTATUS(status);
  close(fd);
  return out;
}

// A surface mesh file of a tetrahedron (layout of the mesher's files);
// `turned` winds every face the other way, `extra` adds an unused vertex.
void WriteTetrahedron(const std::string& path, bool turned, bool extra) {
  std::vector<float> v = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (extra) v.insert(v.end(), {5, 5, 5});
  std::vector<int32_t> f = {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};
  if (turned)
    for (size_t t = 0; t < f.size(); t += 3) std::swap(f[t], f[t + 1]);
  std::ofstream out(path, std::ios::binary);
  auto word = [&](uint32_t w) { out.write(reinterpret_cast<const char*>(&w), 4); };
  auto real = [&](float x) { out.write(reinterpret_cast<const char*>(&x), 4); };
  const uint32_t nV = uint32_t(v.size() / 3);
  word(0);
  word(2);
  word(0xBACABACAu);
  word(nV);
  for (float x : v) real(x);
  word(nV);
  for (uint32_t i = 0; i < 3 * nV; ++i) real(0);
  for (uint32_t i = 0; i < 2 * nV; ++i) real(0);
  word(uint32_t(f.size() / 3));
  for (int32_t i : f) word(uint32_t(i));
  word(0xDEDEDEDEu);
}

// A surface turned inside out or with a vertex no face uses is closed and
// oriented, yet not a surface of liquid: meshcheck names it and fails.
TEST(VorelHost, MeshcheckFailsOnSurfacesThatEncloseNothing) {
  const std::string dir = std::string(VOREL_BINARY_DIR) + "/vorel_host_meshcheck";
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  WriteTetrahedron(dir + "/m00000.bin", false, false);
  WriteTetrahedron(dir + "/turned.bin", true, false);
  WriteTetrahedron(dir + "/extra.bin", false, true);
  int rc = 0;
  std::string out = RunHost("meshcheck " + dir + "\n"
                            "fails meshcheck " + dir + "/turned.bin\n"
                            "fails meshcheck " + dir + "/extra.bin\n",
                            rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("meshcheck: 1 of 1 surface files are closed 2-manifolds"), std::string::npos) << out;
  EXPECT_NE(out.find("turned.bin: not a closed 2-manifold enclosing a volume"), std::string::npos) << out;
  EXPECT_NE(out.find("volume -0.166667"), std::string::npos) << out;
  EXPECT_NE(out.find("0 faces of zero area, 1 unused vertices"), std::string::npos) << out;
  EXPECT_NE(out.find("failed as expected: 1 of 1 surface files are not closed 2-manifolds enclosing a volume"),
            std::string::npos)
      << out;
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(VorelHost, HelpPrintsTheUsageOnceAndSucceeds) {
  const std::string usage = "usage: vorel-host [--plugins <folder>] [<script.vhs> | -]\n";
  int code = -1;
  EXPECT_EQ(RunCommand(std::string(VOREL_HOST_EXE) + " --help 2>/dev/null", code), usage);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(RunCommand(std::string(VOREL_HOST_EXE) + " -h 2>/dev/null", code), usage);
  EXPECT_EQ(code, 0);
  // A wrong option is a mistake: the usage goes to standard error.
  std::string err = RunCommand(std::string(VOREL_HOST_EXE) + " --bogus 2>&1 >/dev/null", code);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "vorel-host: unknown option --bogus\n" + usage);
}

// A folder (or a device) opens as a stream that reads nothing: played as an
// empty script it succeeded. A script that fails still stops at its first
// error; only a person at a terminal keeps the session after one.
TEST(VorelHost, RefusesAScriptThatIsNoPlainFileAndKeepsATerminalSessionAfterAFailure) {
  const std::string dir = std::string(VOREL_BINARY_DIR) + "/vorel_host_not_a_script";
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/shot'").c_str());
  const std::string host = std::string(VOREL_HOST_EXE) + " --plugins " + kPlugDir + " ";
  int code = -1;
  std::string err = RunCommand(host + "'" + dir + "/shot' 2>&1", code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "vorel-host: " + dir + "/shot is a folder, not a script file\n");
  err = RunCommand(host + "/dev/null 2>&1", code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("/dev/null is no plain file"), std::string::npos) << err;
  // A missing script (or a link to nothing) is named with the reason, before
  // any plug-in loads.
  err = RunCommand(host + "'" + dir + "/missing.vhs' 2>&1", code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "vorel-host: cannot open " + dir + "/missing.vhs: No such file or directory\n");

  const std::string lines = "echo one\nbogus\necho two\n";
  std::string out = RunCommand("printf '" + lines + "' | " + host + "- 2>&1", code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out.find("two"), std::string::npos) << out;
  // At a terminal: reported, and on to the end of the input.
  out = RunAtTerminal({VOREL_HOST_EXE, "--plugins", kPlugDir, "-"}, "echo one\nbogus\necho two\n\x04", code);
  EXPECT_EQ(code, 0) << out;
  const size_t failed = out.find("vorel-host: stdin:2: unknown command \"bogus\"");
  ASSERT_NE(failed, std::string::npos) << out;
  EXPECT_NE(out.find("two\r\n", failed), std::string::npos) << out;
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(VorelHost, OpenMpThreadsWaitPassivelyUnlessTheUserChose) {
  // Spinning waits take the cores from the solver's working threads on a
  // busy machine; the plug-ins' OpenMP runtime reads the policy as it loads.
  std::string spath = std::string(VOREL_BINARY_DIR) + "/vorel_host_env.vhs";
  std::ofstream(spath) << "env OMP_WAIT_POLICY\n";
  int code = -1;
  const std::string host = std::string(VOREL_HOST_EXE) + " --plugins " + kPlugDir + " " + spath;
  std::string out = RunCommand("env -u OMP_WAIT_POLICY " + host, code);
  EXPECT_NE(out.find("OMP_WAIT_POLICY=passive\n"), std::string::npos) << out;
  EXPECT_EQ(code, 0);
  out = RunCommand("OMP_WAIT_POLICY=active " + host, code);
  EXPECT_NE(out.find("OMP_WAIT_POLICY=active\n"), std::string::npos) << out;
}

TEST(VorelHost, UiCommandsRun) {
  int status = 0;
  std::string out = RunHost(
      "create PlugBlob blob1\n"
      "ui redraw\n"
      "ui select-answer blob1\n"
      "ui dialogs\n"
      "ui pick blob1\n",
      status);
  EXPECT_NE(out.find("1 drawn"), std::string::npos) << out;
  EXPECT_NE(out.find("no pick mode is active"), std::string::npos) << out;
  EXPECT_NE(status, 0);
}

// Faces turned to the viewer are cut away so that a bowl or a tank shows
// what it holds; a closed solid standing in the liquid then showed its
// inside as a pit. Seen from the top, a ball amid drops is drawn whole (a
// drop at its centre stays hidden behind its near side), a closed tank
// round the drops is cut open (the middle drop shows). A block standing on
// the tank's floor is outlined: its top, shaded as the floor is, melted into
// it.
TEST(VorelHost, PictureDrawsAClosedSolidWholeAndOpensAClosedTank) {
  const std::string dir = std::string(VOREL_BINARY_DIR) + "/vorel_host_closed";
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  int code = -1;
  const std::string out = RunHost("create Sphere rock\n"
                                  "set rock radius 10\n"
                                  "create ScriptedParticles drops\n"
                                  "particles drops 0 0,0,0 30,0,0 -30,0,0 0,30,0 0,-30,0 21,21,0 -21,21,0 21,-21,0 -21,-21,0\n"
                                  "render " + dir + "/ball.png 0 top\n"
                                  "reset\n"
                                  "create Box tank\n"
                                  "set tank width 40\n"
                                  "set tank length 40\n"
                                  "set tank height 40\n"
                                  "create Box block\n"
                                  "set block width 6\n"
                                  "set block length 6\n"
                                  "set block height 10\n"
                                  "move block 0 -15 0\n"
                                  "create ScriptedParticles drops\n"
                                  "particles drops 0 -10,-10,5 10,-10,5 0,0,5 -10,10,5 10,10,5\n"
                                  "render " + dir + "/tank.png 0 top\n",
                                  code);
  ASSERT_EQ(code, 0) << out;
  for (const char* name : {"ball", "tank"}) {
    Picture pic;
    std::string err;
    ASSERT_TRUE(ReadPng(dir + "/" + name + ".png", pic, err)) << err;
    // The middle of the picture: the ball's top or the drop in the tank.
    const uint8_t* c = &pic.rgb[(size_t(pic.height / 2) * size_t(pic.width) + size_t(pic.width / 2)) * 3];
    if (std::string(name) == "ball") {
      EXPECT_FALSE(IsLiquidColour(c)) << "the drop inside the ball shows";
      EXPECT_GT(int(c[0]), 150) << "the ball's near side, lit from above";
    } else {
      EXPECT_TRUE(IsLiquidColour(c)) << "the tank's lid hides what it holds";
      // Down the middle column from the drop: floor, the block's near edge,
      // its top, its far edge, floor.
      int darkest = 255, floor = 0;
      for (int y = pic.height / 2 + 20; y < pic.height - 30; ++y) {
        const uint8_t* p = &pic.rgb[(size_t(y) * size_t(pic.width) + size_t(pic.width / 2)) * 3];
        darkest = std::min(darkest, int(p[0]));
        floor = std::max(floor, int(p[0]));
      }
      EXPECT_LT(darkest * 3, floor * 2) << "the block's top melts into the floor";
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A short pour into a bowl, seen from the top at the last frame GO! solved
// (whose surface an export right after the run once found empty): the
// liquid's pixels are where its exported surface lies (its vertices, placed
// by the framing the command prints), and hardly anywhere else; the bowl
// shows round it.
TEST(VorelHost, PictureShowsTheLiquidWhereItsSurfaceIs) {
  const std::string dir = std::string(VOREL_BINARY_DIR) + "/vorel_host_picture";
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/host' '" + dir + "/config' '" + dir + "/tmp'").c_str());
  std::ofstream(dir + "/pour.vhs") << "range 0 12\n"
                                      "create Vorel\n"
                                      "delete floorVorel\n"
                                      "create Sphere bowl\n"
                                      "set bowl radius 40\n"
                                      "set bowl segs 32\n"
                                      "set bowl hemisphere 0.5\n"
                                      "rotate bowl x 180\n"
                                      "move bowl 0 15 35\n"
                                      "addobject bowl\n"
                                      "move VorelParticle 0 15 28\n"
                                      "rotate VorelParticle x 145\n"
                                      "set VorelParticle Radius 7\n"
                                      "set VorelParticle \"Emission Rate\" 4\n"
                                      "set Vorel_001 ShowMesh on\n"
                                      "set Vorel_001 CalculateSurfaceAlso on\n"
                                      "action GO!\n"
                                      "export Vorel_001 12 surface.obj\n"
                                      "render top.png 12 top\n";
  int code = -1;
  const std::string out =
      RunCommand("cd '" + dir + "' && VOREL_HOST_ROOT='" + dir + "/host' XDG_CONFIG_HOME='" + dir + "/config' TMPDIR='" + dir + "/tmp' " +
                     std::string(VOREL_HOST_EXE) + " --plugins " + VOREL_PLUGIN_DIR + " pour.vhs 2>&1",
                 code);
  ASSERT_EQ(code, 0) << out;
  const size_t at = out.find("rendered top.png: top view of frame 12, 640 x 480, ");
  ASSERT_NE(at, std::string::npos) << out;
  float cx = 0, cy = 0, cz = 0, scale = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + out.find("; centre ", at), "; centre %f %f %f, %f", &cx, &cy, &cz, &scale), 4)
      << out;
  std::vector<std::pair<float, float>> verts;
  std::ifstream obj(dir + "/surface.obj");
  for (std::string line; std::getline(obj, line);) {
    float x, y, z;
    if (std::sscanf(line.c_str(), "v %f %f %f", &x, &y, &z) == 3)
      verts.emplace_back(320.0f + scale * (x - cx), 240.0f - scale * (y - cy));
  }
  ASSERT_GT(verts.size(), 50u) << out;
  Picture pic;
  std::string err;
  ASSERT_TRUE(ReadPng(dir + "/top.png", pic, err)) << err;
  ASSERT_EQ(pic.width, 640);
  ASSERT_EQ(pic.height, 480);
  auto liquid = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < pic.width && y < pic.height &&
           IsLiquidColour(&pic.rgb[(size_t(y) * size_t(pic.width) + size_t(x)) * 3]);
  };
  // A vertex on the outline may fall on the pixel beside the last one filled.
  int covered = 0;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const auto& v : verts) {
    const int px = int(v.first), py = int(v.second);
    bool hit = false;
    for (int dy = -1; dy <= 1 && !hit; ++dy)
      for (int dx = -1; dx <= 1 && !hit; ++dx) hit = liquid(px + dx, py + dy);
    covered += hit ? 1 : 0;
    x0 = std::min(x0, v.first), x1 = std::max(x1, v.first), y0 = std::min(y0, v.second), y1 = std::max(y1, v.second);
  }
  EXPECT_GE(covered, int(verts.size() * 95 / 100)) << covered << " of " << verts.size() << " vertices on liquid";
  int inside = 0, outside = 0, bowl = 0;
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      const uint8_t* c = &pic.rgb[(size_t(y) * size_t(pic.width) + size_t(x)) * 3];
      if (!liquid(x, y)) {
        bowl += c[0] > 100 ? 1 : 0;
        continue;
      }
      const bool near = x >= x0 - 3 && x <= x1 + 3 && y >= y0 - 3 && y <= y1 + 3;
      (near ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 500);
  EXPECT_LE(outside, inside / 100) << "liquid pixels away from the surface";
  EXPECT_GT(bowl, 10000) << "the bowl round the liquid";
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
