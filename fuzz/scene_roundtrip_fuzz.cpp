// A scene made by a script (filtered as FuzzedScript says), saved, loaded
// back and saved again, plug-ins loaded: a save either refuses with a reason
// and writes nothing, or writes a scene that loads and saves again byte for
// byte the same.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "fuzz/plugin_host.h"
#include "host/sdk/max.h"

namespace {
std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorel_fuzz;
  LoadPlugins();
  static const bool inScratch = ::chdir(ScratchFolder().c_str()) == 0;
  Require(inScratch);
  Interface* ip = GetCOREInterface();
  ip->ResetScene();
  vorel_sdk::SceneScript script = HostScript();
  std::istringstream run(FuzzedScript(data, size));
  script.Run(run, "fuzz");  // a script that stops part-way leaves a scene all the same
  // What the scene does when it is first evaluated (a fresh fluid system
  // solves its first frame), a load does too: done before the save.
  ip->SetTime(ip->GetTime(), false);
  const std::string path = ScratchFolder() + "/roundtrip.vsc";
  std::remove(path.c_str());
  if (!ip->SaveToFile(path)) {
    Require(!ip->LastFileError().empty() && ::access(path.c_str(), F_OK) != 0);
  } else {
    const std::string first = Bytes(path);
    ip->ResetScene();
    Require(ip->LoadFromFile(path));
    Require(ip->SaveToFile(path));
    Require(Bytes(path) == first);
  }
  ip->ResetScene();
  return 0;
}
