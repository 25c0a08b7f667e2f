#include "vorel_host/picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/core/files.h"
#include "host/sdk/interface.h"
#include "host/sdk/script.h"
#include "host/sdk/util.h"
#include "mesher/mesh_check.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint8_t kBackground[3] = {46, 48, 54};
constexpr float kObjectColour[3] = {200, 196, 186};
constexpr float kLiquidColour[3] = {40, 120, 235};
// The category the Vorel plug-ins file their classes under: a geometric
// object of it that is no particle system (an emitter) is liquid.
constexpr const char* kLiquidCategory = "Vorel pouring system";
// Tangent of half the perspective view's vertical field of view (40 degrees).
constexpr float kHalfFov = 0.364f;

float Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3 Cross(const Point3& a, const Point3& b) {
  return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
Point3 Unit(const Point3& a) {
  const float l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1.0f / l) : a;
}

struct Projected {
  float x, y, depth;
  bool ok;
};

Projected Project(const PictureFraming& f, bool persp, int width, int height, const Point3& p) {
  const Point3 d = p - f.centre;
  const float r = Dot(d, f.right), u = Dot(d, f.up), z = Dot(d, f.forward);
  if (!persp) return {0.5f * float(width) + f.scale * r, 0.5f * float(height) - f.scale * u, z, true};
  const float depth = z + f.eyeDistance;
  if (!(depth > 1e-3f * f.eyeDistance)) return {0, 0, depth, false};
  return {0.5f * float(width) + f.focal * r / depth, 0.5f * float(height) - f.focal * u / depth, depth, true};
}

struct Canvas {
  int width, height;
  std::vector<float> depth;
  std::vector<uint8_t>& rgb;
  void Put(int x, int y, float z, const float colour[3], float light) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const size_t i = size_t(y) * size_t(width) + size_t(x);
    if (z >= depth[i]) return;
    depth[i] = z;
    for (int c = 0; c < 3; ++c) rgb[3 * i + size_t(c)] = uint8_t(std::clamp(colour[c] * light, 0.0f, 255.0f));
  }
};

// Fills a triangle whose pixel centres lie inside it, depth-tested, with one
// shade (flat shading lit from the viewer's upper left, both sides lit).
void FillTriangle(Canvas& c, const Projected& a, const Projected& b, const Projected& d, const float colour[3],
                  float light) {
  const float area = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
  if (std::fabs(area) < 1e-12f) return;
  // Bounds kept to the picture before they become pixels: a corner far off
  // (close to the eye) must not overflow an int.
  auto px = [&](float v) { return int(std::clamp(v, -1.0f, float(c.width))); };
  auto py = [&](float v) { return int(std::clamp(v, -1.0f, float(c.height))); };
  const int x0 = std::max(0, px(std::floor(std::min({a.x, b.x, d.x}))));
  const int x1 = std::min(c.width - 1, px(std::ceil(std::max({a.x, b.x, d.x}))));
  const int y0 = std::max(0, py(std::floor(std::min({a.y, b.y, d.y}))));
  const int y1 = std::min(c.height - 1, py(std::ceil(std::max({a.y, b.y, d.y}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      const float w0 = ((b.x - px) * (d.y - py) - (d.x - px) * (b.y - py)) / area;
      const float w1 = ((d.x - px) * (a.y - py) - (a.x - px) * (d.y - py)) / area;
      const float w2 = 1.0f - w0 - w1;
      // Pixels on an edge shared by two faces go to both: no crack between them.
      if (w0 < -1e-4f || w1 < -1e-4f || w2 < -1e-4f) continue;
      c.Put(x, y, w0 * a.depth + w1 * b.depth + w2 * d.depth, colour, light);
    }
}

// Faces of one turn are shaded alike: a rock seen square on before the
// tank's far wall, or from above over its floor, would melt into them. An
// object's pixel next to one much farther off (or to the background) is
// darkened, which outlines what stands in front; the liquid keeps its
// colour.
void OutlineObjects(Canvas& c) {
  const float none = std::numeric_limits<float>::max();
  float nearest = none, farthest = -none;
  for (float z : c.depth)
    if (z < none) nearest = std::min(nearest, z), farthest = std::max(farthest, z);
  if (!(nearest < farthest)) return;
  const float gap = 0.05f * (farthest - nearest);
  std::vector<size_t> edge;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const size_t i = size_t(y) * size_t(c.width) + size_t(x);
      if (c.depth[i] == none || IsLiquidColour(&c.rgb[i * 3])) continue;
      const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
      for (int k = 0; k < 4; ++k) {
        const int nx = x + dx[k], ny = y + dy[k];
        if (nx < 0 || ny < 0 || nx >= c.width || ny >= c.height) continue;
        if (c.depth[size_t(ny) * size_t(c.width) + size_t(nx)] - c.depth[i] > gap) {
          edge.push_back(i);
          break;
        }
      }
    }
  for (size_t i : edge)
    for (int k = 0; k < 3; ++k) c.rgb[i * 3 + size_t(k)] = uint8_t(c.rgb[i * 3 + size_t(k)] / 2);
}

// Whether p lies inside a closed mesh: its faces' solid angles seen from p
// add up to a whole sphere (either winding) inside, to nothing outside.
bool InsideClosedMesh(const PictureScene::Mesh& m, const Point3& p) {
  double turns = 0;
  const size_t nv = m.verts.size();
  for (const auto& face : m.faces) {
    if (face[0] < 0 || face[1] < 0 || face[2] < 0 || size_t(face[0]) >= nv || size_t(face[1]) >= nv ||
        size_t(face[2]) >= nv)
      continue;
    double v[3][3];
    for (int c = 0; c < 3; ++c) {
      const Point3& q = m.verts[size_t(face[size_t(c)])];
      v[c][0] = double(q.x) - double(p.x), v[c][1] = double(q.y) - double(p.y), v[c][2] = double(q.z) - double(p.z);
    }
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double la = std::sqrt(dot(v[0], v[0])), lb = std::sqrt(dot(v[1], v[1])), lc = std::sqrt(dot(v[2], v[2]));
    const double bc[3] = {v[1][1] * v[2][2] - v[1][2] * v[2][1], v[1][2] * v[2][0] - v[1][0] * v[2][2],
                          v[1][0] * v[2][1] - v[1][1] * v[2][0]};
    const double den = la * lb * lc + dot(v[0], v[1]) * lc + dot(v[0], v[2]) * lb + dot(v[1], v[2]) * la;
    turns += 2.0 * std::atan2(dot(v[0], bc), den);
  }
  return std::fabs(turns) > 2.0 * 3.14159265358979;
}

// Whether a closed mesh holds the liquid (a tank) rather than standing in
// it: at least half of an even sample of the liquid's points (particles and
// surface vertices, up to 64) lie inside it. No liquid: it holds none.
bool HoldsLiquid(const PictureScene& scene, const PictureScene::Mesh& m) {
  std::vector<const Point3*> points;
  for (const Point3& p : scene.particles) points.push_back(&p);
  for (const PictureScene::Mesh& l : scene.meshes)
    if (l.liquid)
      for (const Point3& p : l.verts) points.push_back(&p);
  constexpr size_t kSample = 64;
  const size_t step = std::max<size_t>(1, points.size() / kSample);
  size_t sampled = 0, inside = 0;
  for (size_t i = 0; i < points.size(); i += step, ++sampled) inside += InsideClosedMesh(m, *points[i]) ? 1 : 0;
  return sampled > 0 && 2 * inside >= sampled;
}

PictureFraming Frame(const PictureScene& scene, PictureView view, int width, int height) {
  PictureFraming f;
  switch (view) {
    case PictureView::Front:
      f.right = Point3(1, 0, 0), f.up = Point3(0, 0, 1), f.forward = Point3(0, 1, 0);
      break;
    case PictureView::Side:
      f.right = Point3(0, 1, 0), f.up = Point3(0, 0, 1), f.forward = Point3(-1, 0, 0);
      break;
    case PictureView::Top:
      f.right = Point3(1, 0, 0), f.up = Point3(0, 1, 0), f.forward = Point3(0, 0, -1);
      break;
    case PictureView::Persp: {
      f.forward = Unit(Point3(-0.45f, 0.6f, -0.66f));
      f.right = Unit(Cross(f.forward, Point3(0, 0, 1)));
      f.up = Cross(f.right, f.forward);
      break;
    }
  }
  Box3 box;
  box.Init();
  auto finite = [](const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
  for (const PictureScene::Mesh& m : scene.meshes)
    for (const Point3& p : m.verts)
      if (finite(p)) box += p;
  for (const Point3& p : scene.particles)
    if (finite(p)) box += p;
  if (box.IsEmpty()) {
    box += Point3(-50, -50, -50);
    box += Point3(50, 50, 50);
  }
  f.centre = (box.pmin + box.pmax) * 0.5f;
  // Everything drawn fits with a margin: the orthographic scale from the
  // box's extent across and up the picture, the eye far enough back to see
  // the box's bounding sphere.
  const float margin = 0.9f;
  if (view != PictureView::Persp) {
    float across = 0, high = 0;
    for (int k = 0; k < 8; ++k) {
      const Point3 q((k & 1) ? box.pmax.x : box.pmin.x, (k & 2) ? box.pmax.y : box.pmin.y,
                     (k & 4) ? box.pmax.z : box.pmin.z);
      across = std::max(across, std::fabs(Dot(q - f.centre, f.right)));
      high = std::max(high, std::fabs(Dot(q - f.centre, f.up)));
    }
    f.scale = std::min(margin * 0.5f * float(width) / std::max(across, 1e-3f),
                       margin * 0.5f * float(height) / std::max(high, 1e-3f));
  } else {
    const float radius = std::max(0.5f * std::sqrt(Dot(box.pmax - box.pmin, box.pmax - box.pmin)), 1e-3f);
    f.focal = 0.5f * float(height) / kHalfFov;
    f.eyeDistance = radius / (margin * kHalfFov) + radius * 0.2f;
  }
  return f;
}

// The whole node tree, children after their parents.
void CollectNodes(INode* n, std::vector<INode*>& out) {
  for (int i = 0; i < n->NumberOfChildren(); ++i) {
    INode* c = n->GetChildNode(i);
    out.push_back(c);
    CollectNodes(c, out);
  }
}

bool IsLiquidObject(Object* o) {
  if (!o || o->SuperClassID() != GEOMOBJECT_CLASS_ID) return false;
  ClassDesc* cd = ClassDirectory::Get().FindClass(o->ClassID());
  const char* cat = cd ? cd->Category() : nullptr;
  return cat && std::strcmp(cat, kLiquidCategory) == 0;
}

PictureScene GatherScene(TimeValue t) {
  PictureScene scene;
  Interface* ip = GetCOREInterface();
  std::vector<INode*> nodes;
  CollectNodes(ip->GetRootNode(), nodes);
  for (INode* n : nodes) {
    if (n->IsHidden() || !n->Renderable()) continue;
    Object* o = n->EvalWorldState(t).obj;
    if (!o) continue;
    if (auto* ps = static_cast<ParticleObject*>(o->GetInterface(I_PARTICLEOBJ))) {
      ps->UpdateParticles(t, n);
      for (int i = 0; i < ps->NumParticles(); ++i)
        if (ps->ParticleAge(t, i) >= 0) scene.particles.push_back(ps->ParticlePosition(t, i));
      continue;
    }
    PictureScene::Mesh m;
    if (!vorel_sdk::NodeWorldMesh(n, t, m.verts, m.faces) || m.faces.empty()) continue;
    m.liquid = IsLiquidObject(o->FindBaseObject()) || IsLiquidObject(o);
    m.closed = !m.liquid && IsClosedByCorners(m.verts, m.faces);
    scene.meshes.push_back(std::move(m));
  }
  return scene;
}

// libpng reports its failures by a jump back to where setjmp was called:
// each of these is all that runs between them.
bool EncodePng(png_structp png, png_infop info, FILE* file, const Picture& picture) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, picture.rgb.data() + size_t(y) * size_t(picture.width) * 3);
  png_write_end(png, nullptr);
  return true;
}

bool DecodePng(png_structp png, png_infop info, FILE* file, Picture& picture) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA))
    return false;
  if (type == PNG_COLOR_TYPE_RGB_ALPHA) png_set_strip_alpha(png);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  picture.width = int(width);
  picture.height = int(height);
  picture.rgb.assign(size_t(width) * size_t(height) * 3, 0);
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, picture.rgb.data() + size_t(y) * size_t(width) * 3, nullptr);
  return true;
}

}  // namespace

bool ParsePictureView(const std::string& name, PictureView& view) {
  static const PictureView kAll[] = {PictureView::Front, PictureView::Side, PictureView::Top, PictureView::Persp};
  for (PictureView v : kAll)
    if (vorel_sdk::EqualNoCase(name, PictureViewName(v))) {
      view = v;
      return true;
    }
  return false;
}

const char* PictureViewName(PictureView view) {
  switch (view) {
    case PictureView::Front: return "front";
    case PictureView::Side: return "side";
    case PictureView::Top: return "top";
    default: return "persp";
  }
}

bool IsLiquidColour(const uint8_t* rgb) { return int(rgb[2]) > int(rgb[0]) + 60; }

Picture DrawPicture(const PictureScene& scene, PictureView view, int width, int height) {
  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.rgb.resize(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < pic.rgb.size(); ++i) pic.rgb[i] = kBackground[i % 3];
  pic.framing = Frame(scene, view, width, height);
  const bool persp = view == PictureView::Persp;
  Canvas c{width, height, std::vector<float>(size_t(width) * size_t(height), std::numeric_limits<float>::max()),
           pic.rgb};
  const PictureFraming& f = pic.framing;
  const Point3 toLight = Unit(f.up * 0.6f - f.forward - f.right * 0.4f);
  for (const PictureScene::Mesh& m : scene.meshes) {
    // A bowl or a tank shows what it holds; a ball in the liquid is a ball,
    // not the hole its far side would draw.
    const bool cut = !m.liquid && (!m.closed || HoldsLiquid(scene, m));
    std::vector<Projected> p;
    p.reserve(m.verts.size());
    for (const Point3& v : m.verts) p.push_back(Project(f, persp, width, height, v));
    for (const auto& face : m.faces) {
      if (face[0] < 0 || face[1] < 0 || face[2] < 0 || size_t(face[0]) >= p.size() || size_t(face[1]) >= p.size() ||
          size_t(face[2]) >= p.size())
        continue;
      const Projected &a = p[size_t(face[0])], &b = p[size_t(face[1])], &d = p[size_t(face[2])];
      if (!a.ok || !b.ok || !d.ok || !std::isfinite(a.x + a.y + b.x + b.y + d.x + d.y)) continue;
      const Point3 n = Unit(Cross(m.verts[size_t(face[1])] - m.verts[size_t(face[0])],
                                  m.verts[size_t(face[2])] - m.verts[size_t(face[0])]));
      if (cut) {
        const Point3 toEye = persp ? f.centre - f.forward * f.eyeDistance - m.verts[size_t(face[0])] : -f.forward;
        if (Dot(n, toEye) > 0) continue;
      }
      const float light = 0.3f + 0.7f * std::fabs(Dot(n, toLight));
      FillTriangle(c, a, b, d, m.liquid ? kLiquidColour : kObjectColour, light);
    }
  }
  // Particles as small squares, about a unit across, at least two pixels.
  for (const Point3& q : scene.particles) {
    const Projected s = Project(f, persp, width, height, q);
    if (!s.ok || !(s.x > -64.0f && s.x < float(width) + 64.0f && s.y > -64.0f && s.y < float(height) + 64.0f))
      continue;
    const float across = std::min(persp ? f.focal / s.depth : f.scale, 64.0f);
    const int half = std::max(1, int(std::lround(0.5f * across)));
    for (int dy = -half; dy < half; ++dy)
      for (int dx = -half; dx < half; ++dx) c.Put(int(s.x) + dx, int(s.y) + dy, s.depth, kLiquidColour, 0.9f);
  }
  OutlineObjects(c);
  for (size_t i = 0; i < pic.rgb.size(); i += 3) pic.liquidPixels += IsLiquidColour(&pic.rgb[i]) ? 1 : 0;
  return pic;
}

// Written aside like every other file the host writes: exclusively, under a
// name of its own, never through a link planted beside the picture.
bool WritePng(const Picture& picture, const std::string& path, std::string& err) {
  const vorel::host::AsideWrite w =
      vorel::host::WriteFileAside(vorel::host::NormalizePath(path), [&](std::FILE* file) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        const bool ok = png && info && EncodePng(png, info, file, picture);
        png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
        return ok;
      });
  if (w.error != 0) {
    err = "cannot write " + path + ": " + std::strerror(w.error);
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, Picture& picture, std::string& err) {
  FILE* file = vorel::host::OpenFile(path, "rb");
  if (!file) {
    err = "cannot read " + path;
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok = png && info && DecodePng(png, info, file, picture);
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  std::fclose(file);
  if (!ok) err = path + " is no 8-bit RGB PNG file";
  return ok;
}

bool NamesPicture(const std::string& rest) {
  std::vector<std::string> w;
  std::string err;
  if (!vorel_sdk::SplitWords(rest, w, err) || w.empty()) return false;
  const std::string l = vorel_sdk::Lower(w[0]);
  return l.size() > 4 && l.compare(l.size() - 4, 4, ".png") == 0;
}

bool RunRenderPicture(const std::string& rest, std::ostream& out, std::string& err) {
  std::vector<std::string> w;
  if (!vorel_sdk::SplitWords(rest, w, err)) return false;
  const char* usage = "usage: render <file.png> [<frame> [front|side|top|persp]]";
  if (w.empty() || w.size() > 3) {
    err = usage;
    return false;
  }
  Interface* ip = GetCOREInterface();
  TimeValue t = ip->GetTime();
  if (w.size() > 1) {
    char* end = nullptr;
    const double frame = std::strtod(w[1].c_str(), &end);
    if (w[1].empty() || *end != '\0' || !std::isfinite(frame) || std::fabs(frame) > 1e6) {
      err = "not a frame number: " + w[1] + " (" + usage + ")";
      return false;
    }
    t = TimeValue(std::lround(frame * double(ip->GetTicksPerFrame())));
  }
  PictureView view = PictureView::Persp;
  if (w.size() > 2 && !ParsePictureView(w[2], view)) {
    err = "no view named \"" + w[2] + "\" (front, side, top or persp)";
    return false;
  }
  const PictureScene scene = GatherScene(t);
  const Picture pic = DrawPicture(scene, view, kWidth, kHeight);
  if (!WritePng(pic, w[0], err)) return false;
  char text[400];
  const PictureFraming& f = pic.framing;
  std::snprintf(text, sizeof text, "rendered %s: %s view of frame %g, %d x %d, %d liquid pixel(s)", w[0].c_str(),
                PictureViewName(view), double(t) / double(ip->GetTicksPerFrame()), pic.width, pic.height,
                pic.liquidPixels);
  out << text;
  // Where the world lies in an orthographic picture, for checks of it.
  if (view != PictureView::Persp) {
    std::snprintf(text, sizeof text, "; centre %.6g %.6g %.6g, %.6g pixel(s) a unit", double(f.centre.x),
                  double(f.centre.y), double(f.centre.z), double(f.scale));
    out << text;
  }
  out << "\n";
  return true;
}
