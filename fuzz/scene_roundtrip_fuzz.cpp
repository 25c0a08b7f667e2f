// A scene made by a script (filtered as FuzzedScript says), saved, loaded
// back and saved again, plug-ins loaded. A save either refuses with a reason
// and writes nothing, or writes a scene that loads. What the host itself
// writes (settings, nodes and their keys, selection, every object's class,
// references, attributes and block values) comes back byte for byte from
// that first load; a plug-in object may bring its own data up to date when
// it loads (a fluid system's list of wet maps is taken from the scene again),
// so the whole file must save again the same from the second load on.
#include <unistd.h>

#include <cstring>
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

// The chunks of a scene file but the plug-in objects' own data, one entry
// per chunk (id, then the payload of a chunk of data).
constexpr uint16_t kObject = 0x0110, kObjectHeader = 0x0111, kObjectData = 0x0120;
constexpr uint8_t kPluginObject = 0;  // the kind byte of the header after the object's number

void ListChunks(const std::string& f, size_t begin, size_t end, std::string& out) {
  bool pluginObject = false;
  for (size_t at = begin; at + 6 <= end;) {
    uint16_t id;
    uint32_t length;
    std::memcpy(&id, &f[at], 2);
    std::memcpy(&length, &f[at + 2], 4);
    const bool container = (length & 0x80000000u) != 0;
    length &= 0x7FFFFFFFu;
    const size_t payload = at + 6, next = payload + length;
    vorel_fuzz::Require(next <= end);
    out.append(reinterpret_cast<const char*>(&id), 2);
    if (id == kObjectHeader && length > 4) pluginObject = uint8_t(f[payload + 4]) == kPluginObject;
    if (id == kObjectData && pluginObject) {
      // left out, chunks or not
    } else if (container) {
      ListChunks(f, payload, next, out);
    } else {
      out.append(f, payload, length);
    }
    out += '|';
    at = next;
  }
}

std::string HostPart(const std::string& file) {
  std::string out;
  if (file.size() >= 12) ListChunks(file, 12, file.size(), out);
  return out;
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
    std::string saved[3] = {Bytes(path)};
    for (int i = 1; i < 3; ++i) {
      ip->ResetScene();
      Require(ip->LoadFromFile(path));
      Require(ip->SaveToFile(path));
      saved[i] = Bytes(path);
    }
    Require(HostPart(saved[1]) == HostPart(saved[0]));
    Require(saved[2] == saved[1]);
  }
  ip->ResetScene();
  return 0;
}
