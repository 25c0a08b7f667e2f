// Scene scripts as vorel-host runs them, plug-ins loaded, filtered as
// FuzzedScript says, on a three-frame range.
#include <unistd.h>

#include <sstream>

#include "fuzz/plugin_host.h"
#include "host/sdk/max.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorel_fuzz;
  LoadPlugins();
  static const bool inScratch = ::chdir(ScratchFolder().c_str()) == 0;
  Require(inScratch);
  GetCOREInterface()->ResetScene();
  vorel_sdk::SceneScript script = HostScript();
  std::istringstream run(FuzzedScript(data, size));
  if (!script.Run(run, "fuzz")) Require(!script.Error().empty());
  GetCOREInterface()->ResetScene();
  return 0;
}
