// For the drivers that read scenes: the host as vorel-host runs it, with the
// headless UI and the build's four plug-ins loaded once (fluid system,
// emitter, ghost, force fields, GPU fluid, wrapper, baker), so that every
// plug-in's chunk readers see the input. Caches and temporary files go to
// the driver's scratch folder.
#pragma once
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/sdk/interface.h"
#include "host/sdk/script.h"
#include "host/ui/script.h"
#include "host/ui/ui_host.h"

namespace vorel_fuzz {

inline void LoadPlugins() {
  static const bool loaded = [] {
    const std::string scratch = ScratchFolder();
    // Read once by the OpenMP runtime, which the plug-ins bring in: one
    // sleeping thread leaves the cores to the fuzzers beside this one.
    ::setenv("OMP_WAIT_POLICY", "passive", 0);
    ::setenv("OMP_NUM_THREADS", "1", 0);
    ::setenv("TMPDIR", scratch.c_str(), 1);
    vorel_ui::InstallHeadlessUI();
    std::vector<std::string> errs;
    const int n = PluginManager::Get().LoadFolder(VOREL_FUZZ_PLUGIN_DIR, errs);
    vorel_ui::SyncClassActionTables();
    return n == 4 && errs.empty();
  }();
  Require(loaded);
}

// A script runner with vorel-host's "ui" command.
inline vorel_sdk::SceneScript HostScript() {
  vorel_sdk::SceneScript script([](const std::string&) {});
  script.AddCommand("ui", [](const std::string& rest, std::ostream& out, std::string& err) {
    return vorel_ui::RunUiCommand(rest, out, &err);
  });
  return script;
}

// The lines of a fuzzed script that a reader could refuse, after a line
// setting a three-frame range. Lines that would reach outside the scratch
// folder (paths with separators, loading plug-ins), change the process (file
// size limits) or run for as long as the script asks (playback, renders,
// actions such as a solve, other ranges) are left out: they are the user's
// own requests, not input the reader could refuse.
inline std::string FuzzedScript(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream kept;
  kept << "range 0 2\n";
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string cmd;
    words >> cmd;
    for (char& c : cmd) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (cmd == "plugins" || cmd == "play" || cmd == "render" || cmd == "range" || cmd == "tpf" ||
        cmd == "action" || cmd == "filelimit" || line.find('/') != std::string::npos ||
        line.find('\\') != std::string::npos)
      continue;
    kept << line << '\n';
  }
  return kept.str();
}

}  // namespace vorel_fuzz
