// vorel-host's pictures: what a viewport shows of the scene at a frame,
// shaded, saved as a PNG file, so that a user sees a result without a
// viewer of their own.
#pragma once
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/core/geom.h"

// The views a picture is taken from: three orthographic ones along the
// world axes and a perspective one from the front, to the right and above.
enum class PictureView { Front, Side, Top, Persp };
bool ParsePictureView(const std::string& name, PictureView& view);
const char* PictureViewName(PictureView view);

// What a picture draws: triangle meshes in world space, liquid or not, and
// the liquid's particles.
struct PictureScene {
  struct Mesh {
    std::vector<Point3> verts;
    std::vector<std::array<int, 3>> faces;
    bool liquid = false;
    // The faces bound an inside (IsClosedByCorners): a solid, drawn whole
    // unless the liquid lies in it.
    bool closed = false;
  };
  std::vector<Mesh> meshes;
  std::vector<Point3> particles;
};

// How world points land on the picture: an orthographic view maps a point
// to (cx + scale * right, cy - scale * up) pixels from the top left corner.
struct PictureFraming {
  Point3 right, up, forward;  // forward points into the picture
  Point3 centre;              // the world point at the picture's centre
  float scale = 1.0f;         // pixels per world unit (orthographic views)
  float eyeDistance = 0.0f;   // from the centre, perspective view only
  float focal = 0.0f;         // pixels per unit of tangent, perspective view only
};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows from the top
  PictureFraming framing;
  int liquidPixels = 0;
};

// The colours a picture uses; a pixel is the liquid's when its blue clearly
// leads its red (shaded liquid keeps that, grey objects and the background
// never have it).
bool IsLiquidColour(const uint8_t* rgb);

// Draws the scene from the view, framed to hold everything drawn. A mesh
// that is not liquid is cut away where it faces the viewer when it is open
// (a bowl shows what it holds) or closed round the liquid (a tank, at least
// half the liquid's points inside it by winding number); any other closed
// mesh (a rock or ball in the liquid) is drawn whole.
Picture DrawPicture(const PictureScene& scene, PictureView view, int width, int height);

// Writes the picture as an 8-bit RGB PNG beside the path and renames it
// there, so a failed write leaves any earlier file whole; false with the
// reason in err.
bool WritePng(const Picture& picture, const std::string& path, std::string& err);
// Reads an 8-bit RGB or RGBA PNG (tests and checks of written pictures).
bool ReadPng(const std::string& path, Picture& picture, std::string& err);

// "render <file.png> [<frame> [<view>]]": the scene at the frame (the
// current time by default) from the view (persp by default). Nodes that are
// hidden or kept out of renders are left out; the fluid systems' meshes are
// the liquid, and so are the particles of every particle system.
bool RunRenderPicture(const std::string& rest, std::ostream& out, std::string& err);
// Whether a render line names a picture file rather than frames.
bool NamesPicture(const std::string& rest);
