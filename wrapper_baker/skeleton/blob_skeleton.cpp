/*
 * Shared mesh and viewport plumbing for the two blob objects. Icon tables are built once as
 * triangle fans and loaded into each object's icon mesh; mesher output is copied into a host mesh
 * in the node's object space. The BlobSkeleton overrides draw, pick and bound that icon alongside
 * the built mesh that SimpleObject2 handles. An object's icon stays empty, and is skipped by
 * Display and GetWorldBoundBox, until BuildIcon runs. CreateFromPanel sets a class's creation
 * flag, and the next Display of any object of that class clears it and returns the host to its
 * standard command mode. Viewport and render builds differ only in the detail read through
 * DetailAt and the viewport flag handed to UpdateMesh.
 */
#include "wrapper_baker/skeleton/blob_skeleton.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "host/core/interaction.h"
#include "host/ui/viewport.h"

namespace blob_skeleton {

namespace {

// Angles handed to AutoSmooth as the host's own values: both exceed a half
// turn, so every neighbouring pair of faces shares a smoothing group.
constexpr float kIconSmoothAngle = 89.0f;
constexpr float kSurfaceSmoothAngle = 9996.28f;
// Standard command mode the host returns to after a creation click.
constexpr int kStdSelectMode = 6;
constexpr int kHitEpsilonPixels = 4;

// A star-shaped outline around centre, triangulated as a fan: vertex 0 is the
// centre, the rim runs counter-clockwise, and only rim edges are visible.
IconTables Fan(const Point3& centre, const std::vector<Point3>& rim) {
  // Example with a rim of 4 points: 5 vertices and faces {0,1,2}, {0,2,3}, {0,3,4}, {0,4,1}, where
  // the modulo closes the last face back onto vertex 1. The flags {0,1,0} mark only each face's
  // middle edge, the rim edge between its two rim vertices. An empty rim gives the centre alone
  // and no faces.
  IconTables t;
  t.vertices.push_back(centre);
  t.vertices.insert(t.vertices.end(), rim.begin(), rim.end());
  const int n = int(rim.size());
  for (int k = 0; k < n; ++k) {
    t.faces.push_back({0, 1 + k, 1 + (k + 1) % n});
    t.edgeVisible.push_back({0, 1, 0});
  }
  return t;
}

}  // namespace

const IconTables& WrapperIcon() {
  // A blob with five lobes inside x -19.62..11.56, y -3.87..32.32.
  static const IconTables icon = [] {
    // The radius factor 1 + 0.18 sin(5a) swings between 0.82 and 1.18, giving five lobes. Dividing
    // the radii by 1.18 puts the lobe tips exactly 15.59 and 18.095 from the centre, which is the
    // box in the comment above (-4.03 - 15.59 = -19.62).
    const Point3 c(-4.03f, 14.225f, 0.0f);
    const float rx = 15.59f / 1.18f, ry = 18.095f / 1.18f;
    std::vector<Point3> rim;
    const int n = 90;
    for (int k = 0; k < n; ++k) {
      const double a = 6.28318530717958 * k / n;
      const double r = 1.0 + 0.18 * std::sin(5.0 * a);
      rim.push_back(Point3(c.x + float(rx * r * std::cos(a)), c.y + float(ry * r * std::sin(a)), 0.0f));
    }
    return Fan(c, rim);
  }();
  return icon;
}

const IconTables& BakerIcon() {
  // A rounded plaque inside x -89.25..-34.14, y 21.75..34.26.
  static const IconTables icon = [] {
    const Point3 c(-61.695f, 28.005f, 0.0f);
    const double hx = 27.555, hy = 6.255;
    std::vector<Point3> rim;
    const int n = 96;
    for (int k = 0; k < n; ++k) {
      const double a = 6.28318530717958 * k / n;
      const double ca = std::cos(a), sa = std::sin(a);
      // A superellipse of exponent 6: nearly straight sides, round corners.
      const double x = hx * (ca < 0 ? -1 : 1) * std::pow(std::fabs(ca), 1.0 / 3.0);
      const double y = hy * (sa < 0 ? -1 : 1) * std::pow(std::fabs(sa), 1.0 / 3.0);
      rim.push_back(Point3(c.x + float(x), c.y + float(y), 0.0f));
    }
    return Fan(c, rim);
  }();
  return icon;
}

// The edgeVisible table must hold at least as many rows as faces, since each face reads its row.
// Texture vertices repeat the positions, so the icon's UVs are its x and y in scene units.
void BuildIconMesh(Mesh& mesh, const IconTables& t) {
  const int nv = int(t.vertices.size());
  const int nf = int(t.faces.size());
  mesh.setNumVerts(nv);
  mesh.setNumTVerts(nv);
  mesh.setSmoothFlags(1);
  for (int i = 0; i < nv; ++i) {
    mesh.setVert(i, t.vertices[size_t(i)]);
    mesh.setTVert(i, t.vertices[size_t(i)]);
  }
  mesh.setNumFaces(nf);
  mesh.setNumTVFaces(nf);
  for (int f = 0; f < nf; ++f) {
    const MeshFace& v = t.faces[size_t(f)];
    const MeshFace& e = t.edgeVisible[size_t(f)];
    mesh.faces[size_t(f)].setVerts(v[0], v[1], v[2]);
    mesh.faces[size_t(f)].setEdgeVisFlags(e[0], e[1], e[2]);
    mesh.tvFace[size_t(f)].setTVerts(v[0], v[1], v[2]);
  }
  mesh.AutoSmooth(kIconSmoothAngle, FALSE, FALSE);
  mesh.buildBoundingBox();
}

// Invalidating the caches and rebuilding the box from zero vertices keeps the host from drawing or
// bounding data left over from the last build.
void EmptyMesh(Mesh& mesh) {
  mesh.setNumFaces(0);
  mesh.setNumVerts(0);
  mesh.setNumTVerts(0);
  mesh.setNumTVFaces(0);
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
  mesh.buildBoundingBox();
}

// Multiplying by toObject takes world-space mesher vertices into object space, so the node's own
// transform carries them back to where they were built. Face indices are copied as they are and
// must lie in 0..nv-1.
void CopyOutMesh(const MeshRecord& surface, Mesh& mesh, const Matrix3& toObject) {
  const int nv = surface.VertexCount();
  const int nf = surface.FaceCount();
  mesh.setNumVerts(nv);
  mesh.setNumTVerts(nv);
  for (int v = 0; v < nv; ++v) {
    const Point3 p = surface.vertices[size_t(v)] * toObject;
    mesh.setVert(v, p);
    mesh.setTVert(v, p);
  }
  mesh.setNumFaces(nf);
  mesh.setNumTVFaces(nf);
  for (int f = 0; f < nf; ++f) {
    const MeshFace& tri = surface.faces[size_t(f)];
    mesh.faces[size_t(f)].setVerts(tri[0], tri[1], tri[2]);
    mesh.faces[size_t(f)].setEdgeVisFlags(1, 1, 1);
    mesh.tvFace[size_t(f)].setTVerts(tri[0], tri[1], tri[2]);
  }
  mesh.setSmoothFlags(1);
  mesh.AutoSmooth(kSurfaceSmoothAngle, FALSE, FALSE);
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
  mesh.buildBoundingBox();
}

// With no object or no node the identity is used, so the surface is taken as already in object
// space.
Matrix3 InverseNodeTM(ReferenceTarget* obj, TimeValue t) {
  INode* node = obj ? FindNodeOf(obj) : nullptr;
  return node ? Inverse(node->GetObjectTM(t)) : Matrix3(1);
}

Point3 LabelColour() { return Point3(152.0f / 255.0f, 236.0f / 255.0f, 180.0f / 255.0f); }

// The graphics window is given the node's object transform, so the icon is drawn in object space.
// The damage rectangle limits drawing only when the host asks for it. The creation flag is cleared
// even when no viewport or node is passed.
int BlobSkeleton::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
  if (vpt && inode) {
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(inode->GetObjectTM(t));
    lastNode = inode;
    if (!(gw->getRndMode() & GW_BOX_MODE) && iconMesh.getNumVerts() > 0) {
      RECT damage = vpt->GetDamageRect();
      const int comp = COMP_ALL | (inode->Selected() ? COMP_OBJSELECTED : 0);
      iconMesh.render(gw, inode->Mtls(), (flags & USE_DAMAGE_RECT) ? &damage : nullptr, comp,
                      inode->NumMtls());
    }
    gw->setColor(TEXT_COLOR, LabelColour());
  }
  bool& creating = CreationFlag();
  if (creating) {
    GetCOREInterface()->SetStdCommandMode(kStdSelectMode);
    creating = false;
  }
  SimpleObject2::Display(t, inode, vpt, flags);
  return 0;
}

int BlobSkeleton::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                          ViewExp* vpt) {
  // Any nonzero answer from the built mesh wins, so the icon is tested only when that mesh is
  // missed.
  if (int hit = SimpleObject2::HitTest(t, inode, type, crossing, flags, p, vpt)) return hit;
  if (!vpt || !inode) return 0;
  GraphicsWindow* gw = vpt->getGW();
  gw->setTransform(inode->GetObjectTM(t));
  HitRegion region;
  MakeHitRegion(region, type, crossing, kHitEpsilonPixels, p);
  const DWORD savedLimits = gw->getRndLimits();
  // Picking adds GW_PICK and drops lighting; the saved limits are put back before returning,
  // whether the icon is hit or not.
  gw->setRndLimits((savedLimits | GW_PICK) & ~DWORD(GW_ILLUM));
  gw->setHitRegion(&region);
  gw->clearHitCode();
  const int hit = iconMesh.select(gw, nullptr, &region, FALSE, 1);
  gw->setRndLimits(savedLimits);
  return hit;
}

void BlobSkeleton::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
  SimpleObject2::GetWorldBoundBox(t, inode, vpt, box);
  if (!inode || iconMesh.getNumVerts() == 0) return;
  // Every corner of the icon's box: two of them span the turned icon only
  // when the turn is a multiple of 90 degrees.
  const Box3 icon = iconMesh.getBoundingBox();
  const Matrix3 tm = inode->GetObjectTM(t);
  // Bit 0 of c picks x, bit 1 picks y and bit 2 picks z; for example c = 5 gives (pmax.x, pmin.y,
  // pmax.z).
  for (int c = 0; c < 8; ++c)
    box += Point3(c & 1 ? icon.pmax.x : icon.pmin.x, c & 2 ? icon.pmax.y : icon.pmin.y,
                  c & 4 ? icon.pmax.z : icon.pmin.z) * tm;
}

namespace {
// How long the reason for an empty conversion stays on the prompt line.
constexpr int kEmptySurfacePromptMs = 6000;
// The detail a build uses when its parameter cannot be read.
constexpr float kFallbackDetail = 20.0f;

// Both a missing block and a failed read give 20, so a build always has a detail value.
float DetailAt(IParamBlock2* pb, ParamID id, TimeValue t) {
  float lod = kFallbackDetail;
  Interval iv = FOREVER;
  if (!pb || !pb->GetValue(id, t, lod, iv)) lod = kFallbackDetail;
  return lod;
}
}  // namespace

// The validity of the single tick t makes the host ask for a new viewport build whenever time
// moves.
void BlobSkeleton::BuildMesh(TimeValue t) {
  UpdateMesh(t, mesh, DetailAt(pblock, DetailParam(true), t), true);
  ivalid = Interval(t, t);
}

// A fresh mesh is built on each call and handed out with needDelete set; the object's own mesh and
// its validity are left alone.
Mesh* BlobSkeleton::GetRenderMesh(TimeValue t, INode*, View&, bool& needDelete) {
  auto* m = new Mesh();
  UpdateMesh(t, *m, DetailAt(pblock, DetailParam(false), t), false);
  needDelete = true;
  return m;
}

Object* BlobSkeleton::ConvertToType(TimeValue t, Class_ID obtype) {
  Object* converted = SimpleObject2::ConvertToType(t, obtype);
  // Whoever asked for the mesh learns why it is empty, rather than getting
  // a file of no faces without a word.
  if (obtype == triObjectClassID() && converted && mesh.getNumFaces() == 0) {
    const std::string why = EmptySurfaceReason(t);
    if (!why.empty()) {
      INode* node = FindNodeOf(this);
      char frame[32];
      std::snprintf(frame, sizeof frame, "%g", double(t) / GetCOREInterface()->GetTicksPerFrame());
      const std::string text = std::string(PromptPrefix()) + " " + (node ? node->GetName() : "it") +
                               " shows no surface at frame " + frame + ": " + why + ".";
      ShowTempPrompt(text.c_str(), kEmptySurfacePromptMs);
    }
  }
  return converted;
}

void BlobSkeleton::InvalidateUI() {
  if (pblock) pblock->InvalidateUI();
}

// An empty validity makes the clone build its own mesh on first use. Copying the icon spares it a
// call to BuildIcon.
ReferenceTarget* BlobSkeleton::CloneInto(BlobSkeleton* c, RemapDir& remap) {
  c->ReplaceReference(0, remap.CloneRef(pblock));
  c->ivalid.SetEmpty();
  c->iconMesh.DeepCopy(&iconMesh);
  BaseClone(this, c, remap);
  return c;
}

int CreateFromPanel(Interface* ip, ClassDesc* cd, bool& creating) {
  // While the flag is still set, a second click before the next Display makes no object. A class
  // that is not a BlobSkeleton gets no node.
  if (!ip || !cd || creating) return 1;
  auto* obj = dynamic_cast<BlobSkeleton*>(ip->CreateInstance(GEOMOBJECT_CLASS_ID, cd->ClassID()));
  if (!obj) return 1;
  ip->CreateObjectNode(obj);
  obj->BuildIcon();
  ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
  creating = true;
  return 1;
}

}  // namespace blob_skeleton
