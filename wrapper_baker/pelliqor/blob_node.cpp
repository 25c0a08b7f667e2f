// The wrapper object: class descriptor, parameter block, construction and
// the surface build with its time mapping and caches.
#include "wrapper_baker/pelliqor/blob_node.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/core/files.h"
#include "host/core/interaction.h"
#include "host/sdk/hold.h"
#include "host/sdk/ioapi.h"
#include "host/ui/parammap.h"
#include "host/ui/pick.h"
#include "host/ui/window.h"
#include "wrapper_baker/pelliqor/wrapper_cache.h"

namespace pelliqor {

namespace {

// Density of a new object's builder: drop size 12.
constexpr float kInitialDensity = 1.0f / (12.0f * 12.0f * 12.0f);

// Set by a creation click, cleared by the next Display of any wrapper.
bool creationFlag = false;
// Only the address of this byte is used: PluginInstance returns it as the handle that the dialog
// templates are registered under.
const char kInstanceTag = 0;

// Built on the first call and kept for the module's life. BlockDesc and NodeOpsDesc both take its
// address, and the Desc() call inside each one makes sure it exists before they do.
blob_skeleton::BlobClassDesc<BlobNode>& Desc() {
  static blob_skeleton::BlobClassDesc<BlobNode> d("Pelliqor", PELLIQOR_CLASS_ID(), creationFlag, PluginInstance());
  return d;
}

// The block is auto-constructed, so MakeAutoParamBlocks in the constructor creates each object's
// pblock from it, with the three rollouts of the MapID enum. Spinner ids 1495/1501 appear for both
// Lifespan and Time Offset, but they belong to different maps and so to different dialogs. The
// export directory has no control here; NotifyRefChanged writes it into a status field by hand.
ParamBlockDesc2& BlockDesc() {
  static ParamBlockDesc2 d(
      0, "params", 0, &Desc(), P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0,
      {RolloutDef{kMainMap, kMainDialog, 0, 0, nullptr}, RolloutDef{kPFMap, kPFDialog, 0, 0, nullptr},
       RolloutDef{kCacheMap, kCacheDialog, 0, 0, nullptr}},
      {ParamDef(kViewportLOD, "ViewportLOD", TYPE_FLOAT, P_ANIMATABLE).LocalName("viewportDetail")
           .Default(12.0f).Range(0.1f, 1000.0f).Spinner(kMainMap, EDITTYPE_FLOAT, 1492, 1498, 0.5f),
       ParamDef(kDropSize, "DropSize", TYPE_FLOAT, P_ANIMATABLE).LocalName("dropSize")
           .Default(4.0f).Range(0.005f, 5000.0f).Spinner(kMainMap, EDITTYPE_FLOAT, 1490, 1496, 0.05f),
       ParamDef(kMeltingForce, "MeltingForce", TYPE_FLOAT, P_ANIMATABLE).LocalName("meltingForce")
           .Default(4.0f).Range(1.15f, 1000.0f).Spinner(kMainMap, EDITTYPE_FLOAT, 1491, 1497, 0.1f),
       ParamDef(kShrinkage, "Shrinkage", TYPE_FLOAT, P_ANIMATABLE).LocalName("shrink")
           .Default(0.3f).Range(0.0f, 1.0f).Spinner(kMainMap, EDITTYPE_FLOAT, 1494, 1500, 0.02f),
       ParamDef(kRenderLOD, "RenderLOD", TYPE_FLOAT, P_ANIMATABLE).LocalName("renderDetail")
           .Default(12.0f).Range(0.1f, 1000.0f).Spinner(kMainMap, EDITTYPE_FLOAT, 1493, 1499, 0.5f),
       ParamDef(kDisable, "Disable", TYPE_BOOL, P_ANIMATABLE).LocalName("disable")
           .Default(0).CheckBox(kMainMap, 1091),
       ParamDef(kNodeList, "nodeList", TYPE_INODE_TAB, P_VARIABLE_SIZE)
           .LocalName("List of nodes that contribute to this pelliqor instance")
           .NodeListBox(kMainMap, 1336, 0, 0, kRemoveButton),
       ParamDef(kUseAllPFEvents, "useAllPFEvents", TYPE_BOOL, 0).LocalName("Use all pFlow events")
           .Default(1).CheckBox(kPFMap, 1002),
       ParamDef(kPfEventList, "pfEventList", TYPE_INODE_TAB, P_VARIABLE_SIZE)
           .LocalName("Particle Flow event list").NodeListBox(kPFMap, 1003, 0, 0, 1004),
       ParamDef(kHideInViewports, "HideInViewports", TYPE_BOOL, P_ANIMATABLE)
           .LocalName("Hide pelliqor surface in 3D viewports").Default(0).CheckBox(kMainMap, 1092),
       ParamDef(kParticleLifeAffectsSize, "ParticleLifeAffectsSize", TYPE_BOOL, P_ANIMATABLE)
           .LocalName("Particle size is affected by part. life").Default(0).CheckBox(kMainMap, 1093),
       ParamDef(kOverrideLifespan, "overrideLifespan", TYPE_BOOL, 0)
           .LocalName("Override native particle lifespan").Default(0).CheckBox(kMainMap, 1094),
       ParamDef(kLifespan, "Lifespan", TYPE_INT, P_ANIMATABLE).LocalName("Lifespan own value")
           .Default(30).Range(1, 1000).Spinner(kMainMap, EDITTYPE_INT, 1495, 1501, 1.0f),
       ParamDef(kExportDirectory, "Export directory", TYPE_FILENAME, 0).LocalName("Selected dir")
           .Default("C:\\temp"),
       ParamDef(kName, "Name", TYPE_STRING, 0).LocalName("file frefix").Default("default")
           .EditBox(kCacheMap, 3078),
       ParamDef(kUseCache, "useCache", TYPE_BOOL, 0).LocalName("Use pelliqor cache").Default(0)
           .CheckBox(kCacheMap, kUseMeshCacheCheck),
       ParamDef(kUsePartCache, "usePartCache", TYPE_BOOL, 0).LocalName("Use pelliqor cache").Default(0)
           .CheckBox(kCacheMap, kUsePartCacheCheck),
       ParamDef(kTimeOffset, "Time Offset", TYPE_FLOAT, P_ANIMATABLE).LocalName("Time offset in frames")
           .Default(0.0f).Range(-1000.0f, 1000.0f).Spinner(kCacheMap, EDITTYPE_FLOAT, 1495, 1501, 1.0f),
       ParamDef(kTimeScale, "Time Scale", TYPE_FLOAT, P_ANIMATABLE).LocalName("Time scale multiplier")
           .Default(1.0f).Range(-1000.0f, 1000.0f).Spinner(kCacheMap, EDITTYPE_FLOAT, 1502, 1503, 0.1f),
       ParamDef(kParticleAgeBehavior, "Particle Age behavior", TYPE_RADIOBTN_INDEX, 0)
           .LocalName("How particle size depends on age").Default(0).Range(0, 1)
           .Radio(kMainMap, {1018, 1019})});
  return d;
}

// The published interface: built after the descriptor, registered with it.
FPInterfaceDesc& NodeOpsDesc() {
  // Each function id listed here is matched by one case in _dispatch_fn. The node-taking functions
  // declare one INode parameter, and the others declare none.
  static FPInterfaceDesc d(BLOBNODE_INTERFACE_ID(), "pelliqorNodeOps", 0, &Desc(), FP_MIXIN,
                           {FPFunctionDef{IBlobNode::kAddNode, "addNode", TYPE_VOID, {{"node", TYPE_INODE}}},
                            FPFunctionDef{IBlobNode::kRemoveNode, "removeNode", TYPE_VOID, {{"node", TYPE_INODE}}},
                            FPFunctionDef{IBlobNode::kAddPFnode, "addPFnode", TYPE_VOID, {{"node", TYPE_INODE}}},
                            FPFunctionDef{IBlobNode::kRemovePFnode, "removePFnode", TYPE_VOID, {{"node", TYPE_INODE}}},
                            FPFunctionDef{IBlobNode::kPick, "pick", TYPE_VOID, {}},
                            FPFunctionDef{IBlobNode::kAdd, "add", TYPE_VOID, {}},
                            FPFunctionDef{IBlobNode::kAddPF, "addPF", TYPE_VOID, {}}});
  return d;
}

// The descriptor, its block and its interface exist from load on, as the
// host expects of static descriptions.
struct Registration {
  // Runs during static initialisation. The calls force the order descriptor, then block, then
  // interface, before the dialogs are registered.
  Registration() {
    BlockDesc();
    NodeOpsDesc();
    RegisterDialogs();
  }
} registration;

// Turns a null string from GetStr into an empty one, so later emptiness checks cover both.
std::string Str(const char* s) { return s ? s : ""; }

}  // namespace

ClassDesc2* GetBlobNodeDesc() { return &Desc(); }
ParamBlockDesc2* GetBlobNodeBlockDesc() { return &BlockDesc(); }
// The address of a static byte, cast to the handle type; it is the same for every call within this
// module.
HINSTANCE PluginInstance() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&kInstanceTag)); }
bool& BlobNode::CreationFlag() { return creationFlag; }
FPInterfaceDesc* BlobNode::GetDesc() { return &NodeOpsDesc(); }

// Example with tpf 160, t 4800, scale 1, offset 0 and range 0..16000: the ticks are 4800, so
// mapped and current are both 30. The length is 16000/160+1 = 101 frames, so cacheFrame is 30.
// With scale 2, mapped becomes 60 while current stays 30. With mapped 150, cacheFrame is 150 % 101
// = 49.
CacheFrames MapCacheFrames(TimeValue t, float timeScale, float timeOffsetFrames, int tpf,
                           Interval range) {
  CacheFrames f;
  // A zero or negative ticks-per-frame would divide by zero below, so it falls back to 160.
  if (tpf <= 0) tpf = 160;
  // The offset is in frames: scaled to ticks before the division.
  const double ticks = double(t) * double(timeScale) + double(tpf) * double(timeOffsetFrames);
  // The clamp keeps the double within int range before the conversion.
  const double clamped = std::max(-2.0e9, std::min(2.0e9, ticks));
  // Integer division truncates toward zero. Any negative result, for example an offset of -40
  // frames at t 0, becomes frame 0.
  f.mapped = std::max(0, int(clamped) / tpf);
  f.current = t / tpf;
  // The range holds every frame from its start to its end, both included;
  // wrapping by one frame less would send the last frame onto frame 0's
  // files.
  const int length = (range.End() - range.Start()) / tpf + 1;
  // A range whose end lies more than a frame before its start gives a non-positive length, and
  // then no wrap is applied.
  f.cacheFrame = length > 0 ? f.mapped % length : f.mapped;
  return f;
}

// The builder exists before the block is made. MakeAutoParamBlocks sets pblock, and every later
// method checks pblock before using it.
BlobNode::BlobNode(bool loading) : builder_(new SurfaceBuilder(kInitialDensity)) {
  (void)loading;
  builder_->groupJoin = kGroupJoinWrapper;
  Desc().MakeAutoParamBlocks(this);
  // The default cache root replaces the block's default only where the
  // registry has the key. Paths stay absolute: the host's current folder is
  // left alone.
  if (pblock) {
    std::string root = Str(pblock->GetStr(kExportDirectory));
    // Whenever the registry key opens, whatever ReadCacheRoot yields replaces the default.
    // Suspending the hold keeps this from becoming an undo step of the creation.
    if (ReadCacheRoot(root)) {
      theHold.Suspend();
      pblock->SetValue(kExportDirectory, 0, root.c_str());
      theHold.Resume();
    }
  }
}

// LeavePickMode deletes the pick callback, so none is left pointing at a destroyed object.
BlobNode::~BlobNode() { LeavePickMode(); }

BaseInterface* BlobNode::GetInterface(Interface_ID id) {
  if (id == BLOBNODE_INTERFACE_ID()) return static_cast<IBlobNode*>(this);
  return BlobSkeleton::GetInterface(id);
}

// The interface and the real-time playback setting are kept so that EndEditParams can restore
// playback. The user dialog procedures are set before Desc().BeginEditParams opens the rollouts
// that use them.
void BlobNode::BeginEditParams(Interface* ip, uint32_t flags, Animatable* prev) {
  ip_ = ip;
  editing_ = true;
  if (ip) keptRealTime_ = ip->GetRealTimePlayback();
  BlockDesc().SetUserDlgProc(kMainMap, MainDlgProc());
  BlockDesc().SetUserDlgProc(kPFMap, PFDlgProc());
  BlockDesc().SetUserDlgProc(kCacheMap, ExportDlgProc());
  Desc().BeginEditParams(ip, this, flags, prev);
}

// Pick mode is left before the rollouts close. The playback setting is restored only if
// BeginEditParams received an interface.
void BlobNode::EndEditParams(Interface* ip, uint32_t flags, Animatable* next) {
  // The pick callback belongs to this object's rollouts.
  LeavePickMode();
  Desc().EndEditParams(ip, this, flags, next);
  if (ip_) ip_->SetRealTimePlayback(keptRealTime_);
  ip_ = nullptr;
  editing_ = false;
}

RefResult BlobNode::NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                                     RefMessage message) {
  // A deleted target empties the validity interval, so the next evaluation rebuilds the surface.
  if (message == REFMSG_TARGET_DELETED) ivalid.SetEmpty();
  if (message == REFMSG_CHANGE && hTarget == pblock) {
    // Any block change drops the gathered particles, which are then re-gathered on the next build.
    // Any change also re-checks the name against the single-folder rule.
    gatheredValid_ = false;
    RefuseUnusableName();
    // The folder is shown in a status field, which no binding refreshes.
    if (pblock->LastNotifyParamID() == kExportDirectory)
      if (HWND h = RolloutWindow(kCacheMap)) {
        // The value is read at the current time, because the field shows the directory as it
        // stands now.
        const char* dir = pblock->GetStr(kExportDirectory, GetCOREInterface()->GetTime());
        SetDlgItemText(h, kExportDirText, dir ? dir : "");
      }
  }
  return BlobSkeleton::NotifyRefChanged(changeInt, hTarget, partID, message);
}

ReferenceTarget* BlobNode::Clone(RemapDir& remap) {
  // The clone gets its own builder from the constructor. The kept name is copied so that a refusal
  // on the clone puts back the same name.
  auto* c = new BlobNode(false);
  c->keptName_ = keptName_;
  return CloneInto(c, remap);
}

IOResult BlobNode::Load(ILoad* iload) {
  // A scene's parameters are loaded without change notices: its name is
  // held to the rule once the scene is whole.
  iload->RegisterPostLoadCallback(new MemberPostLoadCallback<BlobNode>(this, &BlobNode::RefuseUnusableName));
  return BlobSkeleton::Load(iload);
}

// Example: typing ".." fails IsSingleFolderName, so a prompt names both values and keptName_
// ("default" if no usable name was set yet) is written back outside the undo stack. A usable name
// is stored as the new fallback.
void BlobNode::RefuseUnusableName() {
  if (!pblock) return;
  const std::string name = Str(pblock->GetStr(kName, 0));
  if (vorel::host::IsSingleFolderName(name)) {
    keptName_ = name;
    return;
  }
  // The caches live in "<export directory>\<name>", and Flush deletes there:
  // "..", "a/b" or an empty name would reach outside that one folder.
  char text[640];
  // The precision limits (300 and 200 characters) keep both names inside the 640-byte buffer with
  // the fixed text.
  std::snprintf(text, sizeof text,
                "Pelliqor: name '%.300s' refused: the caches are one folder in the export directory; '%.200s' is kept",
                name.c_str(), keptName_.c_str());
  ShowTempPrompt(text, 6000);
  theHold.Suspend();
  pblock->SetValue(kName, 0, keptName_.c_str());
  theHold.Resume();
}

ParamID BlobNode::DetailParam(bool viewport) { return viewport ? kViewportLOD : kRenderLOD; }

// Returns an empty string when the directory is empty or the name is not a single folder name.
std::string BlobNode::InstanceFolderAt(TimeValue t) {
  return InstanceFolder(Str(pblock->GetStr(kExportDirectory, t)), Str(pblock->GetStr(kName, t)));
}

// Returns null when there is no block or the map's rollout is not open. Callers use this to skip
// writing to the UI.
HWND BlobNode::RolloutWindow(MapID map) {
  IParamMap2* m = pblock ? pblock->GetMap(map) : nullptr;
  return m ? m->GetHWnd() : nullptr;
}

void BlobNode::SetStatusText(int control, const char* fmt, int value) {
  // The rollout is closed most of the time the surface is built.
  HWND h = RolloutWindow(kMainMap);
  if (!h) return;
  char buf[64];
  // fmt must take exactly one int. Longer output is cut at 63 characters.
  std::snprintf(buf, sizeof buf, fmt, value);
  SetDlgItemText(h, control, buf);
}

namespace {
// A frame whose cache cannot be written is still shown; the user learns that
// it is not kept (a full disk, a size limit, a folder taken away).
void SayCacheNotWritten(const char* kind, const std::string& path, int error) {
  char text[640];
  // An error code of 0 means the writer gave no system error number, so a generic reason is shown.
  std::snprintf(text, sizeof text, "Pelliqor: the %s cache %.400s could not be written (%s); any earlier file stays",
                kind, path.c_str(), error ? std::strerror(error) : "write failed");
  ShowTempPrompt(text, 6000);
}
}  // namespace

void BlobNode::UpdateSurface(TimeValue t, Mesh& out, float detail, bool viewport) {
  // With no block, the output mesh is left as it was.
  if (!pblock) return;
  Interval iv = FOREVER;
  int disable = 0, hide = 0, useCache = 0, usePartCache = 0;
  float timeOffset = 0.0f, timeScale = 1.0f, melting = 4.0f, shrink = 0.3f, drop = 4.0f;
  pblock->GetValue(kDisable, t, disable, iv);
  pblock->GetValue(kHideInViewports, t, hide, iv);
  pblock->GetValue(kUseCache, t, useCache, iv);
  pblock->GetValue(kUsePartCache, t, usePartCache, iv);
  const std::string exportDir = Str(pblock->GetStr(kExportDirectory, t));
  const std::string name = Str(pblock->GetStr(kName, t));
  pblock->GetValue(kTimeOffset, t, timeOffset, iv);
  pblock->GetValue(kTimeScale, t, timeScale, iv);
  pblock->GetValue(kMeltingForce, t, melting, iv);
  pblock->GetValue(kShrinkage, t, shrink, iv);
  pblock->GetValue(kDropSize, t, drop, iv);

  // Why this build shows no face, should it show none.
  std::string why;
  char whyText[600];
  // Disable empties every build. HideInViewports empties only viewport builds, so a render still
  // builds. Only viewport builds record a reason.
  if (disable || (viewport && hide)) {
    blob_skeleton::EmptyMesh(out);
    if (viewport) emptyWhy_ = disable ? "Disable is on" : "HideInViewports is on";
    return;
  }
  Interface* ip = GetCOREInterface();
  const int tpf = ip->GetTicksPerFrame();
  const CacheFrames frames = MapCacheFrames(t, timeScale, timeOffset, tpf, ip->GetAnimRange());

  SurfaceBuilder& b = *builder_;
  // The density follows the drop size: a drop of 4 gives 1/64, and the blob radius is 4 × 4 = 16
  // at the default melting force.
  b.SetDensity(1.0f / (drop * drop * drop), 1);
  b.blobRadius = drop * melting;

  bool haveSurface = false, haveParticles = false;
  std::string surfacePath, particlePath;
  const std::string instance = InstanceFolder(exportDir, name);
  // Asking for a cache without a usable folder turns off both caches for this build only. The flag
  // is cleared once a folder is valid again, so a later loss is reported anew.
  if ((useCache || usePartCache) && instance.empty()) {
    // Said once until the folder or the switches change: the surface is
    // still built, only nothing is cached.
    if (!warnedNoCacheFolder_) {
      ShowTempPrompt(exportDir.empty() ? "Pelliqor: no export directory is set; caches are neither read nor written"
                     : name.empty()  ? "Pelliqor: the wrapper has no name; caches are neither read nor written"
                                     : "Pelliqor: the wrapper's name is no folder name; caches are neither read nor written",
                     6000);
      warnedNoCacheFolder_ = true;
    }
    useCache = usePartCache = 0;
  } else if (!instance.empty()) {
    warnedNoCacheFolder_ = false;
  }
  if (useCache || usePartCache) {
    // The parent is created before the instance folder inside it. A failure surfaces later as a
    // cache that cannot be written.
    CreateDirectoryA(exportDir.c_str());
    CreateDirectoryA(instance.c_str());
    surfacePath = vorel::host::NormalizePath(SurfaceCachePath(instance, frames.cacheFrame));
    particlePath = ParticleCachePath(instance, frames.cacheFrame);
    // A surface cache takes precedence. The particle cache is read only when no surface was found,
    // and a fresh gather happens only when neither was read.
    if (useCache) haveSurface = b.mesh.ReadSurfaceCache(surfacePath);
    if (!haveSurface && usePartCache)
      haveParticles = ReadParticleCache(b, particlePath, melting) == ParticleCacheStatus::Ok;
    // A cache that was read explains an empty result; the reason is set here and used only if the
    // mesh ends with no face.
    if (haveSurface)
      std::snprintf(whyText, sizeof whyText, "its surface cache %.400s holds no face", surfacePath.c_str());
    else if (haveParticles && b.Count() == 0)
      std::snprintf(whyText, sizeof whyText, "its particle cache %.400s holds no particles",
                    vorel::host::NormalizePath(particlePath).c_str());
    if (haveSurface || (haveParticles && b.Count() == 0)) why = whyText;
  }
  // Caches are written only when the host frame equals the mapped frame. Playback that is scaled
  // or offset reads other frames' files without overwriting them. Example: scale 2 at frame 30
  // maps to 60, so nothing is written.
  const bool writeNow = frames.current == frames.mapped;
  if (!haveSurface) {
    try {
      if (!haveParticles) {
        // Null entries, such as deleted nodes, are not counted, so the reason distinguishes an
        // empty list from systems that have no particles.
        const int count = CountParticles(t);
        int listed = 0;
        for (int i = 0; i < pblock->Count(kNodeList); ++i)
          if (pblock->GetINode(kNodeList, t, i)) ++listed;
        if (listed == 0)
          why = "no particle system is added (addNode adds one)";
        else if (count == 0)
          why = listed == 1 ? "its particle system holds no particles" : "its particle systems hold no particles";
        // BeginParticles sizes the builder from the count before FillParticles adds the particles.
        b.BeginParticles(count, melting);
        SetStatusText(kParticlesText, "Number of Particles: %d", count);
        FillParticles(t);
        int error = 0;
        // The particle cache is written only after a fresh fill. Particles read from the cache are
        // never written back.
        if (usePartCache && writeNow && !WriteParticleCache(b, particlePath, &error))
          SayCacheNotWritten("particle", vorel::host::NormalizePath(particlePath), error);
      }
      // A higher detail gives a smaller first argument: detail 12 gives 3/13 ≈ 0.23.
      b.Build(3.0f / (detail + 1.0f), melting, 1.0f, shrink, 0, 2000);
      int error = 0;
      // Only a freshly built surface is written. A surface that was read from its cache is not
      // written again.
      if (useCache && writeNow && !b.mesh.WriteSurfaceCache(surfacePath, frames.cacheFrame, 0, &error))
        SayCacheNotWritten("surface", surfacePath, error);
    } catch (const std::bad_alloc&) {
      // No surface: nothing stored for the frame, nothing shown.
      b.mesh.Clear();
      ShowTempPrompt("Pelliqor: out of memory building the surface; nothing shown", 6000);
      why = "out of memory building the surface";
    }
  }
  // The fallback reason applies when no earlier step explained an empty surface.
  if (why.empty()) why = "its particles make no surface";
  if (viewport) emptyWhy_ = why;
  // The builder works in world space, and the inverse node transform puts the mesh into the node's
  // object space.
  blob_skeleton::CopyOutMesh(b.mesh, out, blob_skeleton::InverseNodeTM(this, t));
  SetStatusText(kFacesText, "Number of Faces: %d", b.mesh.FaceCount());
}

// ---- scripting interface ----

FPStatus BlobNode::_dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams* p) {
  // Only the first parameter is read as a node. Functions that take no argument get null and
  // ignore it.
  INode* node = p && p->Count() > 0 ? p->params[0].n : nullptr;
  switch (fid) {
    case kAddNode: addNode(node); return FPS_OK;
    case kRemoveNode: removeNode(node); return FPS_OK;
    case kAddPFnode: addPFnode(node); return FPS_OK;
    case kRemovePFnode: removePFnode(node); return FPS_OK;
    case kPick: pick(); return FPS_OK;
    case kAdd: add(); return FPS_OK;
    case kAddPF: addPF(); return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
  }
}

// A node already in the list, or a null node, is ignored. The list is compared through the table
// at time 0.
void BlobNode::addNode(INode* node) {
  if (!node || !pblock) return;
  for (int i = 0; i < pblock->Count(kNodeList); ++i)
    if (pblock->GetINode(kNodeList, 0, i) == node) return;
  // A node that holds no particle system (a fluid system's own node, a
  // mesh) would be listed and wrapped as nothing.
  Object* obj = node->EvalWorldState(GetCOREInterface()->GetTime()).obj;
  if (!obj || !obj->IsParticleSystem()) {
    const std::string text =
        "Pelliqor: '" + std::string(node->GetName()) + "' holds no particles to wrap; it was not added";
    ShowTempPrompt(text.c_str(), 6000);
    return;
  }
  // The append is one undo step, followed by a redraw at the current time.
  theHold.Begin();
  pblock->Append(kNodeList, 1, &node);
  theHold.Accept("Add a particle node to this pelliqor instance");
  Interface* ip = GetCOREInterface();
  ip->RedrawViews(ip->GetTime());
}

// Only the first match is removed; addNode keeps the list free of repeats. Dependents are notified
// so that the wrapper rebuilds without the node.
void BlobNode::removeNode(INode* node) {
  if (!node || !pblock) return;
  for (int i = 0; i < pblock->Count(kNodeList); ++i) {
    if (pblock->GetINode(kNodeList, 0, i) != node) continue;
    theHold.Begin();
    pblock->Delete(kNodeList, i, 1);
    theHold.Accept("Delete from this pelliqor instance");
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime());
    return;
  }
}

// Unlike addNode, this applies no particle-system check: the event list takes the node as given,
// skipping only null nodes and repeats.
void BlobNode::addPFnode(INode* node) {
  if (!node || !pblock) return;
  for (int i = 0; i < pblock->Count(kPfEventList); ++i)
    if (pblock->GetINode(kPfEventList, 0, i) == node) return;
  theHold.Begin();
  pblock->Append(kPfEventList, 1, &node);
  theHold.Accept("Add a particle node to this pelliqor instance");
  Interface* ip = GetCOREInterface();
  ip->RedrawViews(ip->GetTime());
}

// Removes the first matching event entry as one undo step, then notifies dependents and redraws.
void BlobNode::removePFnode(INode* node) {
  if (!node || !pblock) return;
  for (int i = 0; i < pblock->Count(kPfEventList); ++i) {
    if (pblock->GetINode(kPfEventList, 0, i) != node) continue;
    theHold.Begin();
    pblock->Delete(kPfEventList, i, 1);
    theHold.Accept("Delete from this pelliqor instance");
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime());
    return;
  }
}

}  // namespace pelliqor
