/*
 * Reads a bitmap file's header, checks the layout it declares against the bytes actually present,
 * then walks every pixel to find the darkest and brightest grey and how many pixels are not black.
 * Two little-endian helpers read header fields out of one byte buffer. Palette depths look each
 * packed index up in the colour table; 24- and 32-bit pixels are read directly as blue, green,
 * red. Any inconsistency stops the read with false and a reason in `why`.
 */
#include "host/core/bmp_info.h"

#include "host/core/files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <new>
#include <vector>

namespace vorel::host {

namespace {

// Reads a little-endian 32-bit field at byte offset `at`; the caller keeps at + 4 within the
// buffer, which the 54 header bytes read first guarantee for every fixed field used here.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Rounded weighted grey; the weights sum to 1, so white (255, 255, 255) gives 255.5, truncated to
// 255.
int Grey(uint8_t r, uint8_t g, uint8_t b) { return int(0.299 * r + 0.587 * g + 0.114 * b + 0.5); }

}  // namespace

bool ReadBmpInfo(const std::string& path, BmpInfo& info, std::string& why) {
  info = BmpInfo();
  // A folder's read throws, a pipe's blocks: only plain files are read.
  if (PathExists(path) && !FileExists(path)) return why = path + " is not a plain file", false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return why = "cannot open " + path, false;
  // The header first: a file of another kind, or one longer than any
  // picture a wet map or a script makes, is never read whole.
  std::vector<uint8_t> b(54);
  if (!in.read(reinterpret_cast<char*>(b.data()), 54) || b[0] != 'B' || b[1] != 'M')
    return why = "not a bitmap file", false;
  // The size comes from stat and not the stream, so the cap applies before any large buffer is
  // allocated.
  const int64_t length = FileSize(path);
  if (length > kMaxBmpBytes) return why = "larger than a bitmap can be", false;
  try {
    b.resize(size_t(std::max<int64_t>(length, 54)));
  } catch (const std::bad_alloc&) {
    return why = "not enough memory to read it", false;
  }
  in.read(reinterpret_cast<char*>(b.data()) + 54, std::streamsize(b.size() - 54));
  // Trims to the bytes really read, so later bounds checks rely on data present and not on the
  // size stat reported.
  b.resize(54 + size_t(in.gcount()));
  const uint32_t pixelsAt = U32(b, 10);
  const uint32_t headerSize = U32(b, 14);
  // The info header follows the 14-byte file header and must lie wholly inside the buffer.
  if (headerSize < 40 || 14 + uint64_t(headerSize) > b.size()) return why = "short info header", false;
  const int32_t width = int32_t(U32(b, 18));
  const int32_t rawHeight = int32_t(U32(b, 22));
  const int bits = U16(b, 28);
  const uint32_t compression = U32(b, 30);
  uint32_t colours = U32(b, 46);
  if (U16(b, 26) != 1) return why = "planes must be 1", false;
  if (compression != 0) return why = "compressed bitmaps are not read", false;
  // INT32_MIN has no positive int32 counterpart, so the row count stored in info could not hold
  // it.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return why = "empty picture", false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return why = "unsupported depth " + std::to_string(bits), false;
  // A negative height only marks top-down row order; just the count matters here.
  const int64_t height = rawHeight < 0 ? -int64_t(rawHeight) : rawHeight;
  // Rows are padded to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes.
  const uint64_t stride = (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4;
  // pixelsAt is checked first so that b.size() - pixelsAt cannot wrap around.
  if (pixelsAt > b.size() || stride * uint64_t(height) > b.size() - pixelsAt)
    return why = "pixel rows cut short", false;
  const size_t paletteAt = 14 + headerSize;
  // A colour count of zero means a full table, for example 256 entries at 8 bits.
  if (bits <= 8 && colours == 0) colours = 1u << bits;
  // The palette has to end at or before the pixel data.
  if (bits <= 8 && (colours > (1u << bits) || paletteAt + 4 * uint64_t(colours) > pixelsAt))
    return why = "palette cut short", false;

  info.width = width;
  info.height = int32_t(height);
  info.bitsPerPixel = bits;
  // The darkest grey starts at the maximum so that min works; the brightest starts at 0 from the
  // reset.
  info.darkest = 255;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = b.data() + pixelsAt + stride * uint64_t(y);
    for (int32_t x = 0; x < width; ++x) {
      int g = 0;
      if (bits <= 8) {
        const uint64_t bit = uint64_t(x) * bits;
        // Indices are packed from the high bit: at 4 bits, x = 0 shifts by 4 (high nibble) and x =
        // 1 by 0 (low nibble).
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= colours) return why = "pixel outside the palette", false;
        const uint8_t* p = b.data() + paletteAt + 4 * index;  // blue, green, red, reserved
        g = Grey(p[2], p[1], p[0]);
      } else {
        // The fourth byte of a 32-bit pixel is ignored.
        const uint8_t* p = row + size_t(x) * (bits / 8);
        g = Grey(p[2], p[1], p[0]);
      }
      info.darkest = std::min(info.darkest, g);
      info.brightest = std::max(info.brightest, g);
      if (g > 0) ++info.litPixels;
    }
  }
  return true;
}

}  // namespace vorel::host
