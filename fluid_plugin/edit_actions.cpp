/*
 * Carries out the fluid system's edit commands from the menu and toolbar: flushing the particle
 * and surface caches, adding sources, toggling per-source and per-emitter settings, the clip box
 * and the surface display, and setting toolbar buttons for a new or loaded system. RunEditAction
 * maps a command id to these functions, first through a switch and then through a table of
 * per-emitter settings. Most functions read the host's current time and selection, write
 * parameter-block values, and redraw the views. Both flushes take the engine's cache hold before
 * asking the user and deleting files. FlushAnimation also keeps the engine's per-frame tables and
 * last-frame counters in step with what stays on disk.
 */
#include "fluid_plugin/edit_actions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "fluid_core/engine.h"
#include "fluid_plugin/fluid_params.h"
#include "fluid_plugin/host_helpers.h"
#include "fluid_plugin/menu_toolbar.h"
#include "fluid_plugin/tetra_proc_obj.h"
#include "fluid_plugin/vor_actions.h"
#include "host/core/files.h"
#include "host/core/interaction.h"
#include "scene_objects/object_manager.h"

namespace {

constexpr const char* kBoxCaption = "Vorel";
constexpr const char* kEmitterPrefix = "VorelParticle";
// The length of kEmitterPrefix, so strncmp compares the whole prefix; it must change whenever the
// prefix does.
constexpr size_t kEmitterPrefixLength = 13;

Interface* Ip() { return GetCOREInterface(); }
void Redraw() { Ip()->RedrawViews(Ip()->GetTime()); }

bool AskOkCancel(const char* text) {
  // True only for OK; closing the box counts as cancel.
  return MessageBox(GetActiveWindow(), text, kBoxCaption, MB_OKCANCEL) == IDOK;
}

// What a flush question ends with: the folder it deletes from (a scene
// copied elsewhere may still work on another scene's cache).
std::string CacheFolderLine(const FluidEngine& e) {
  std::string folder = e.solver->frameCache.SystemFolder();
  std::error_code ec;
  // Resolved against the working directory; on any error the folder stays as the cache returned
  // it.
  const std::string absolute = std::filesystem::absolute(folder, ec).lexically_normal().string();
  if (!ec) folder = absolute;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The leading space lets the line follow the question's sentence directly.
  return " Cache folder: " + folder;
}

std::string Numbered(const char* format, int n) {
  char buf[32];
  // Output past 31 characters is truncated; "m%05d.bin" with 12 gives "m00012.bin".
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// Visits the selected emitter nodes in selection order: `fn(node, block)`.
// A matching node without an object ends the walk. Only a node whose base
// object really is an emitter counts: a modifier on the node or a user
// object that merely carries the name is not one.
template <class Fn>
void ForSelectedEmitters(Fn fn) {
  Interface* ip = Ip();
  for (int i = 0, n = ip->GetSelNodeCount(); i < n; ++i) {
    INode* node = ip->GetSelNode(i);
    // Only names beginning with the whole prefix are considered.
    if (!node || std::strncmp(node->GetName(), kEmitterPrefix, kEmitterPrefixLength) != 0) continue;
    Object* ref = node->GetObjectRef();
    if (!ref) return;
    Object* base = ref->FindBaseObject();
    if (!base || base->ClassID() != SourceClassID()) continue;
    FluidSource* source = AsFluidSource(base);
    // The block is null when the base object is not a FluidSource, so every callback must accept a
    // null block.
    fn(node, source ? source->SourceParamBlock() : nullptr);
    // The views are redrawn once per visited emitter.
    Redraw();
  }
}

}  // namespace

bool ParseFrameFileName(const std::string& name, int& number) {
  // A frame file has no prefix and ends in ".Vorel"; number receives the frame it names.
  return CacheFileNumber(name, "", ".Vorel", number);
}

// ---------------------------------------------------------------------------

void FlushAnimation(TetraProcObj* system) {
  if (!system) return;
  FluidEngine& e = system->engine;
  // While time is held or a solve runs, nothing happens at all, not even the statistics update or
  // the time reset.
  if (e.isHoldingTime || system->isSolving) return;
  Interface* ip = Ip();
  IParamBlock2* pb = system->pblock2;
  // An unreadable keep-until reads as -1, which means flush everything.
  int k = ReadIntParam(pb, kFluidKeepUntil, ip->GetTime(), -1);
  // Below -1 means "keep nothing"; keeping the last solved frame or more
  // leaves nothing to flush (and no frame beyond the tables to restart from).
  if (k < -1) k = -1;
  // With k = 10 and lastSolved = 8 there is nothing to flush; with k = 5, frames 6 to 8 go. With
  // nothing to flush, no hold failure is reported and no question is asked.
  const bool nothingToFlush = k != -1 && k >= e.lastSolved;
  // Asked for before anything is deleted: the frames may be another
  // process's solve's, and a reset writes the first frame anew.
  FluidEngine::CacheHold hold(e, "flush");
  if (!nothingToFlush && !hold.Held()) {
    FluidEngine::SayRefused("Flush animation", hold.Failure());
  } else if (!nothingToFlush) {
    char text[96];
    // k = -1 gets the delete-everything wording; any other k names the last frame kept.
    if (k == -1)
      std::snprintf(text, sizeof text, "All cached data will be deleted!");
    else
      std::snprintf(text, sizeof text, "Calculation results beyond frame #%d will be flushed!", k);
    if (AskOkCancel((text + CacheFolderLine(e)).c_str())) {
      const FrameCache& cache = e.solver->frameCache;
      std::vector<int> frames;
      for (const std::string& name : vorel::host::ListFiles(cache.SystemFolder(), "*.Vorel")) {
        int n = 0;
        // With k = -1 every parsed frame (n >= 0) is collected.
        if (ParseFrameFileName(name, n) && n > k) frames.push_back(n);
      }
      // From the last frame down: a flush killed part-way leaves the cache
      // whole from frame 0 to where it stopped.
      e.DeleteFramesFromTheEnd(frames);
      if (k != -1) {
        // A frame that no longer reads leaves the cache at the last one
        // whole from frame 0 on; the frames flushed are forgotten first.
        for (int i = k + 1; i <= e.lastSolved && i < FluidEngine::kMaxFrames; ++i) {
          e.frameParticleCount[size_t(i)] = 0;
          e.frameMeshed[size_t(i)] = 0;
        }
        // Counters only ever drop here, never rise past their old values.
        e.lastSolved = std::min(e.lastSolved, k);
        e.lastMeshed = std::min(e.lastMeshed, k);
        // If restarting from frame k fails, the engine resumes from whatever the cache still
        // holds.
        if (!e.RestartFromFrame(k)) e.ResumeFromCache();
        // Keep-until goes back to -1, so the next flush deletes everything unless it is set again.
        if (pb) pb->SetValue(kFluidKeepUntil, ip->GetTime(), -1);
        ip->SetTime(TimeValue(e.startFrame) * ip->GetTicksPerFrame(), true);
      } else {
        e.Reset();
      }
    }
  }
  // Reached on refusal, cancel and success alike, as is the time reset below.
  e.ShowStatistics(system->cacheRollout);
  SourcesNeedRefresh = 1;
  ip->SetTime(0, true);
}

void FlushSurfaceCache(TetraProcObj* system) {
  if (!system) return;
  FluidEngine& e = system->engine;
  if (e.isHoldingTime) return;
  Interface* ip = Ip();
  IParamBlock2* pb = system->pblock2;
  const TimeValue now = ip->GetTime();
  // The fallbacks are the entire range, and a mesher range of 0 to 100.
  const int entire = ReadIntParam(pb, kFluidEntireAnimationRange, now, 1);
  const int startMesher = ReadIntParam(pb, kFluidStartFrameMesher, now, 0);
  const int stopMesher = ReadIntParam(pb, kFluidStopFrameMesher, now, 100);
  char text[96];
  // By default the range is every meshed frame, 0 to lastMeshed.
  int from = 0, to = e.lastMeshed;
  if (entire) {
    std::snprintf(text, sizeof text, "All cached surface data will be deleted!");
  } else {
    from = std::max(startMesher, 0);
    // With startMesher -3, stopMesher 50 and lastMeshed 30, frames 0 to 30 go.
    to = std::min(e.lastMeshed, stopMesher);
    std::snprintf(text, sizeof text, "Surface data from frame %d to frame %d will be deleted!", from, to);
  }
  // Cancel changes nothing, the record of meshed frames included.
  FluidEngine::CacheHold hold(e, "flush");
  if (!hold.Held()) {
    FluidEngine::SayRefused("Flush surface mesh cache", hold.Failure());
  } else if (AskOkCancel((text + CacheFolderLine(e)).c_str())) {
    // Only a flush of the entire range resets lastMeshed; a partial flush leaves it.
    if (entire) e.lastMeshed = -1;
    // Clamped to the tables; when nothing is meshed (to = -1) both loops are skipped.
    const int last = std::min(to, FluidEngine::kMaxFrames - 1);
    for (int n = from; n <= last; ++n) e.frameMeshed[size_t(n)] = 0;
    const std::string surface = e.solver->frameCache.SurfaceFolder();
    // DeleteFileA's result is ignored, so an already missing file does not stop the loop.
    for (int n = from; n <= last; ++n) DeleteFileA((surface + Numbered("m%05d.bin", n)).c_str());
  }
  if (system->cacheRollout) {
    // What is left on disk: a flush of part of the range keeps the rest.
    e.ComputeSurfaceCacheSize();
    e.ShowStatistics(system->cacheRollout);
  }
  Redraw();
}

void AddSource(TetraProcObj* system) {
  if (!system) return;
  system->engine.CreateSource();
  Redraw();
}

void ToggleSelectedSources(TetraProcObj* system, int paramId) {
  if (!system) return;
  FluidEngine& e = system->engine;
  Interface* ip = Ip();
  const TimeValue t = ip->GetTime();
  for (int s = 0, n = ip->GetSelNodeCount(); s < n; ++s) {
    INode* node = ip->GetSelNode(s);
    if (!node) continue;
    // Every selected node is matched against the engine's source table; a node listed twice is
    // toggled twice.
    for (int i = 0; i < e.sourceCount && i < FluidEngine::kMaxSources; ++i) {
      if (e.sourceNodes[size_t(i)] != node || !e.sourceObjects[size_t(i)]) continue;
      IParamBlock2* pb = e.sourceObjects[size_t(i)]->SourceParamBlock();
      if (!pb) continue;
      // Nonzero becomes 0 and zero becomes 1, at the current time.
      pb->SetValue(paramId, t, ReadIntParam(pb, paramId, t, 0) ? 0 : 1);
    }
  }
}

void ToggleClipBox(TetraProcObj* system) {
  Interface* ip = Ip();
  INode* box = ip->GetINodeByName(kClipBoxNodeName);
  if (box) {
    // The parameter follows the box's state after the flip, not the old one.
    box->Hide(!box->IsHidden());
    if (system && system->pblock2)
      system->pblock2->SetValue(kFluidShowClipBox, ip->GetTime(), box->IsHidden() ? 0 : 1);
  } else if (system) {
    system->engine.CreateClipBox();
    // The new box decides the button and the parameter, so a second press
    // hides it again.
    box = ip->GetINodeByName(kClipBoxNodeName);
    if (box && system->pblock2) system->pblock2->SetValue(kFluidShowClipBox, ip->GetTime(), 1);
  }
  // When there is still no box, the button just flips its own check.
  if (box)
    SetToolbarButtonCheck(kTbClipBox, !box->IsHidden());
  else
    SetToolbarButtonCheck(kTbClipBox, !ToolbarButtonChecked(kTbClipBox));
  Redraw();
  SourcesNeedRefresh = 1;
}

void SetSelectedEmitters(int paramId, int value, bool facingSteps) {
  ForSelectedEmitters([&](INode*, IParamBlock2* pb) {
    // The value is written at time 0, not at the current time.
    if (pb) pb->SetValue(paramId, 0, value);
    // Facing steps run only for render-type commands whose table entry asks for them.
    if (!facingSteps) return;
    // The orientation is read after the write, falling back to 1, and drives both the button's
    // visibility and its state.
    const int facing = ReadIntParam(pb, kEmitFacingOrientation, 0, 1);
    ShowFacingToolbarButton(facing);
    SourcesNeedRefresh = 1;
    SetFacingButtonState(facing);
  });
}

void ToggleSizeOnSolitude(TetraProcObj* system) {
  if (!system) return;
  FluidEngine& e = system->engine;
  // The engine flag is flipped first and then copied to every selected emitter, so all of them end
  // up equal.
  e.sizeOnSolitude = e.sizeOnSolitude ? 0 : 1;
  const int on = e.sizeOnSolitude;
  const TimeValue t = Ip()->GetTime();
  ForSelectedEmitters([&](INode*, IParamBlock2* pb) {
    if (pb) pb->SetValue(kEmitSizeOnSolitude, t, on);
  });
  SetToolbarButtonCheck(kTbSolitude, on != 0);
}

void ToggleSurface(TetraProcObj* system) {
  if (!system) return;
  FluidEngine& e = system->engine;
  IParamBlock2* pb = system->pblock2;
  Interface* ip = Ip();
  const TimeValue now = ip->GetTime();
  // The new value is the opposite of the stored one, and the button follows it.
  const int shown = ReadIntParam(pb, kFluidShowMesh, now, 0) ? 0 : 1;
  SetToolbarButtonCheck(kTbSurface, shown != 0);
  if (pb) pb->SetValue(kFluidShowMesh, now, shown);
  e.lastEvalFrame = -999;
  const int entire = ReadIntParam(pb, kFluidEntireAnimationRange, now, 1);
  const int startMesher = ReadIntParam(pb, kFluidStartFrameMesher, now, 0);
  const int stopMesher = ReadIntParam(pb, kFluidStopFrameMesher, now, 100);
  const int n = e.FrameFromTime(now);
  // The frame is tested against the tables before its flag is read.
  if (shown && n >= 0 && n <= e.lastSolved && n < FluidEngine::kMaxFrames &&
      !e.frameMeshed[size_t(n)] && (entire || (startMesher <= n && n <= stopMesher))) {
    if (e.BuildSurfaceFrame(n)) e.frameMeshed[size_t(n)] = 1;
  }
  Redraw();
}

// ---------------------------------------------------------------------------

void SetToolbarForNewSystem(TetraProcObj* system) {
  if (!system) return;
  const PluginDefaults& d = system->engine.defaults;
  // Without the toolbar default, no button state is touched.
  if (!d.showToolbar) return;
  CreateToolbar(d.toolbarPosition);
  Interface* ip = Ip();
  SetToolbarButtonCheck(kTbSolitude, d.sizeDependsOnSolitude != 0);
  SetToolbarButtonCheck(kTbSurface, ReadIntParam(system->pblock2, kFluidShowMesh, ip->GetTime(), 0) != 0);
  if (INode* box = ip->GetINodeByName(kClipBoxNodeName)) SetToolbarButtonCheck(kTbClipBox, !box->IsHidden());
  SetRenderTypeButtonState(d.renderType);
  SetParticleLookButtonState(d.particleLook);
  // Render type 1 shows the facing button at orientation 0; any other type hides it.
  if (d.renderType == 1) {
    ShowFacingToolbarButton(0);
    SetFacingButtonState(0);
  } else {
    HideFacingToolbarButton();
  }
}

void SetToolbarAfterLoad(TetraProcObj* system) {
  if (!system) return;
  // Button states come from the system's parameters; the solitude button is left as it was.
  if (system->toolbarShown) CreateToolbar(system->engine.defaults.toolbarPosition);
  else HideToolbar();
  const TimeValue t = Ip()->GetTime();
  SetToolbarButtonCheck(kTbClipBox, ReadIntParam(system->pblock2, kFluidShowClipBox, t, 0) != 0);
  SetToolbarButtonCheck(kTbSurface, ReadIntParam(system->pblock2, kFluidShowMesh, t, 0) != 0);
}

bool RunEditAction(int id, TetraProcObj* current) {
  switch (id) {
    // Every switch case answers true, even when a null system means nothing is done.
    case kCmdFlushAnimation: FlushAnimation(current); return true;
    case kCmdFlushSurface: FlushSurfaceCache(current); return true;
    case kCmdAddSource: AddSource(current); return true;
    case kCmdStartStopEmitting: ToggleSelectedSources(current, kEmitDisableSource); return true;
    case kCmdRandomEmission: ToggleSelectedSources(current, kEmitRandomEmission); return true;
    case kCmdClipBox: ToggleClipBox(current); return true;
    case kCmdSizeOnSolitude: ToggleSizeOnSolitude(current); return true;
    case kCmdEnableSurface: ToggleSurface(current); return true;
    // Opens the toolbar at position 0, whether or not there is a system.
    case kCmdToolbar: CreateToolbar(0); return true;
    case kCmdNewPelliqor: NewWrapperFromSelection(); return true;
    case kCmdObjectManager:
      // Opens the manager only when its dialog is not already open.
      if (current && !ObjectManagerDialog()) OpenObjectManager(current);
      return true;
    case kCmdOpenLog:
      if (current) OpenSolveLog(current->engine.cacheRoot, current->engine.systemName);
      return true;
    case kCmdHelp:
      if (current) OpenHelp();
      return true;
    default: break;
  }
  // The per-emitter settings: a current system is needed, but only the
  // selected emitters change.
  struct EmitterSetting {
    int command, param, value;
    bool facing;
  };
  // Each entry maps a command to an emitter parameter and the value it sets; facing is set for
  // render types 1 to 3.
  static const EmitterSetting kSettings[] = {
      {kCmdLookDrops, kEmitDisplayType, 0, false},       {kCmdLookDots, kEmitDisplayType, 1, false},
      {kCmdLookTicks, kEmitDisplayType, 2, false},       {kCmdLookInstances, kEmitDisplayType, 3, false},
      {kCmdRenderTetrahedron, kEmitRenderType, 0, false}, {kCmdRenderFacing, kEmitRenderType, 1, true},
      {kCmdRenderNothing, kEmitRenderType, 2, true},     {kCmdRenderInstanced, kEmitRenderType, 3, true},
      {kCmdFacingCamera, kEmitFacingOrientation, 0, false}, {kCmdFacingSpeed, kEmitFacingOrientation, 1, false},
      {kCmdFacingSurface, kEmitFacingOrientation, 2, false},
  };
  for (const EmitterSetting& s : kSettings) {
    if (s.command != id) continue;
    // A known command with no current system still answers true.
    if (current) SetSelectedEmitters(s.param, s.value, s.facing);
    return true;
  }
  // False only for an id that neither the switch nor the table knows.
  return false;
}
