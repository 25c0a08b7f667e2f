/*
 * Checks a run of particle cache frames against the limits a scene test sets, and fills a summary
 * of what it saw. `CheckParticleFrames` reads each frame whole through `ReadFrame`, then checks
 * its live particles one by one and the frame as a whole, and stops at the first broken limit.
 * `FrameState` keeps scaled copies of earlier frames. One copy feeds the frame-to-frame motion
 * check; a ring of three feeds `AddMotion`, which sums velocity-against-motion errors near the box
 * walls and farther in. Checks that span the run (falling peaks, reach, wall root mean squares,
 * share, count) are applied after the loop.
 */
#include "host/sdk/frame_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/core/files.h"

namespace vorel_sdk {

namespace {
// The 16-byte header plus the 256-byte block; the per-particle arrays start here.
constexpr int64_t kArrays = 272;

std::string FramePath(const std::string& folder, int frame) {
  char name[32];
  // Zero-padded to five digits, so frame 42 becomes "/00042.Vorel".
  std::snprintf(name, sizeof name, "/%05d.Vorel", frame);
  return folder + name;
}

// The whole file, when it is a frame of either layout; false otherwise. Its
// count is checked against its length before anything is sized to it, and
// no frame is longer than a packed cache's 32-bit lengths can say.
bool ReadFrame(const std::string& path, std::vector<unsigned char>& bytes, int& count, std::string& error) {
  // A negative size means the file is not there, which gives the "no frame file" message below.
  const int64_t size = vorel::host::FileSize(path);
  if (size < kArrays) {
    error = size < 0 ? "no frame file " + path : path + " is shorter than a frame header";
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> f(vorel::host::OpenFile(path, "rb"), &std::fclose);
  unsigned char head[12];
  if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head) {
    error = "cannot read " + path;
    return false;
  }
  int32_t n = 0;
  std::memcpy(&n, head + 8, 4);
  // Products are taken in 64 bits so a large count cannot overflow. For n = 1000 the only lengths
  // accepted are 72272 and 28272. A length above INT32_MAX is refused even when it matches.
  if (n < 0 || size > INT32_MAX || (size != kArrays + 72 * int64_t(n) && size != kArrays + 28 * int64_t(n))) {
    error = path + " is no particle frame (its length does not match its count)";
    return false;
  }
  try {
    // A count that passed the length check can still ask for more memory than there is; that case
    // becomes an error here instead of an exception.
    bytes.assign(size_t(size), 0);
  } catch (const std::bad_alloc&) {
    error = path + ": not enough memory to read it";
    return false;
  }
  // The twelve header bytes already read are copied in, so the file is read straight on without
  // seeking back.
  std::memcpy(bytes.data(), head, sizeof head);
  const size_t rest = bytes.size() - sizeof head;
  if (std::fread(bytes.data() + sizeof head, 1, rest, f.get()) != rest) {
    error = "cannot read " + path;
    return false;
  }
  count = n;
  return true;
}

std::string Fault(int frame, int particle, const char* what) {
  char text[300];
  std::snprintf(text, sizeof text, "frame %d particle %d: %s", frame, particle, what);
  return text;
}

// Judged on the file's own units, before any scaling: all three coordinates exactly zero, or any
// one of magnitude at least 1e6.
bool Parked(const float p[3]) {
  return (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) || std::fabs(p[0]) >= 1e6f || std::fabs(p[1]) >= 1e6f ||
         std::fabs(p[2]) >= 1e6f;
}

// A frame's positions and velocities, scaled; parked particles flagged.
struct FrameState {
  std::vector<float> pos, vel;
  std::vector<unsigned char> live;
  // Liveness is flagged before scaling so that `Parked` sees file units. With n = 100, positions
  // start at byte 672 and velocities at byte 1872.
  void Take(const std::vector<unsigned char>& bytes, int n, float s) {
    pos.assign(size_t(n) * 3, 0.0f);
    vel.assign(size_t(n) * 3, 0.0f);
    live.assign(size_t(n), 0);
    std::memcpy(pos.data(), bytes.data() + kArrays + 4 * int64_t(n), size_t(n) * 12);
    std::memcpy(vel.data(), bytes.data() + kArrays + 16 * int64_t(n), size_t(n) * 12);
    for (int i = 0; i < n; ++i) {
      live[size_t(i)] = !Parked(&pos[size_t(i) * 3]);
      for (int a = 0; a < 3; ++a) {
        pos[size_t(i) * 3 + size_t(a)] *= s;
        vel[size_t(i) * 3 + size_t(a)] *= s;
      }
    }
  }
};

// Adds the velocity-against-motion samples of frame `at` (before and after
// its neighbours) to the summary's sums (kept as sums of squares until the
// end).
void AddMotion(const FrameState& before, const FrameState& at, const FrameState& after,
               const FrameCheckLimits& limits, FrameCheckSummary& sum) {
  // The smallest count of the three, since the particle count can change between frames.
  const size_t n = std::min({before.live.size(), at.live.size(), after.live.size()});
  for (size_t i = 0; i < n; ++i) {
    if (!before.live[i] || !at.live[i] || !after.live[i]) continue;
    double d2 = 0.0, wall = 1e30;
    for (size_t a = 0; a < 3; ++a) {
      // Central difference: a move of 0.2 from the frame before to the frame after at 30 fps is
      // 0.2 * 0.5 * 30 = 3 units per second.
      const double motion = (double(after.pos[i * 3 + a]) - before.pos[i * 3 + a]) * 0.5 * limits.fps;
      const double d = double(at.vel[i * 3 + a]) - motion;
      d2 += d * d;
      const double x = at.pos[i * 3 + a];
      // The distance to the nearest face of the [lo, hi] box over all axes; with lo 0, hi 10 and x
      // 0.3 it is 0.3.
      wall = std::min({wall, x - limits.lo[a], limits.hi[a] - x});
    }
    if (wall <= limits.band) {
      sum.wallRms += d2;
      ++sum.wallSamples;
    } else {
      sum.innerRms += d2;
      ++sum.innerSamples;
    }
  }
}
}  // namespace

bool CheckParticleFrames(const std::string& folder, int first, int last, const FrameCheckLimits& limits,
                         FrameCheckSummary& summary, std::string& error) {
  // The summary is reset first, so on failure it holds only the frames read in this call.
  summary = FrameCheckSummary();
  std::vector<unsigned char> bytes;
  int n = 0;
  FrameState before;  // for the motion from the frame before
  if (limits.maxMotion >= 0.0f && first > 0) {
    std::string ignored;
    int m = 0;
    // A missing or bad frame before `first` is ignored. `before` then stays empty, and the first
    // frame gets no motion check.
    if (ReadFrame(FramePath(folder, first - 1), bytes, m, ignored)) before.Take(bytes, m, limits.scale);
  }
  bool reached = false;
  std::vector<float> tops;
  FrameState states[3];  // the frames before, at and after the one whose motion is taken
  for (int frame = first; frame <= last; ++frame) {
    // Any missing or malformed frame in the range ends the check with ReadFrame's message.
    if (!ReadFrame(FramePath(folder, frame), bytes, n, error)) return false;
    ++summary.frames;
    if (limits.wallMotion >= 0.0f || limits.wallRms >= 0.0f) {
      // The two swaps rotate the three states so the oldest is overwritten by the new frame.
      // `AddMotion` runs from the third frame on, so the first and last frames of the range are
      // never the middle one.
      std::swap(states[0], states[1]);
      std::swap(states[1], states[2]);
      states[2].Take(bytes, n, limits.scale);
      if (frame >= first + 2) AddMotion(states[0], states[1], states[2], limits, summary);
    }
    // These sentinels stay put when a frame has no live particles. A low of 1e30 then fails the
    // `lowest` check, and a top of -1e30 enters `tops`.
    float top = -1e30f, low = 1e30f;
    summary.mostParticles = std::max(summary.mostParticles, n);
    const unsigned char* pos = bytes.data() + kArrays + 4 * int64_t(n);
    const unsigned char* vel = bytes.data() + kArrays + 16 * int64_t(n);
    int parked = 0, inShare = 0;
    double speeds = 0.0;
    std::vector<std::pair<double, int>> motions;  // (motion, particle) when a share is checked
    for (int i = 0; i < n; ++i) {
      float p[3], v[3];
      // Read through memcpy, because the arrays lie at byte offsets that depend on n.
      std::memcpy(p, pos + 12 * int64_t(i), sizeof p);
      std::memcpy(v, vel + 12 * int64_t(i), sizeof v);
      if (Parked(p)) {
        ++parked;
        continue;
      }
      char what[200];
      const float s = limits.scale;
      // A particle is compared with the same index in the previous frame, and only when it was
      // live there.
      if (limits.maxMotion >= 0.0f && size_t(i) < before.live.size() && before.live[size_t(i)]) {
        double d2 = 0.0;
        for (int a = 0; a < 3; ++a) {
          const double d = double(p[a]) * s - before.pos[size_t(i) * 3 + size_t(a)];
          d2 += d * d;
        }
        const double motion = std::sqrt(d2) * limits.framesPerSecond;
        // With a share below 100, finite motions are collected and judged after the frame. A
        // non-finite motion faults at once in either mode.
        if (limits.motionShare < 100.0f && std::isfinite(motion)) {
          motions.push_back({motion, i});
        } else if (!std::isfinite(motion) || motion > limits.maxMotion) {
          std::snprintf(what, sizeof what, "moved at %g from the frame before, above %g", motion,
                        double(limits.maxMotion));
          error = Fault(frame, i, what);
          return false;
        }
        summary.fastestMotion = std::max(summary.fastestMotion, float(motion));
      }
      const double speed = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]) * s;
      // A non-finite speed faults even when `maxSpeed` sets no limit.
      if (!std::isfinite(speed) || (limits.maxSpeed >= 0.0f && speed > limits.maxSpeed)) {
        std::snprintf(what, sizeof what, "speed %g above %g", speed, double(limits.maxSpeed));
        error = Fault(frame, i, what);
        return false;
      }
      summary.fastest = std::max(summary.fastest, float(speed));
      speeds += speed;
      const float scaled[3] = {p[0] * s, p[1] * s, p[2] * s};
      if (limits.keepClear && limits.keepClear(frame, scaled)) {
        std::snprintf(what, sizeof what, "at %g %g %g, inside %s", double(scaled[0]), double(scaled[1]),
                      double(scaled[2]), limits.clearName.c_str());
        error = Fault(frame, i, what);
        return false;
      }
      if (limits.away) {
        double d2 = 0.0;
        for (int a = 0; a < 3; ++a) d2 += (double(scaled[a]) - limits.awayAt[a]) * (double(scaled[a]) - limits.awayAt[a]);
        // Written as a negation, so a NaN distance also counts as too near.
        if (!(d2 >= double(limits.awayRadius) * limits.awayRadius)) {
          std::snprintf(what, sizeof what, "at %g %g %g, within %g of %g %g %g", double(scaled[0]), double(scaled[1]),
                        double(scaled[2]), double(limits.awayRadius), double(limits.awayAt[0]),
                        double(limits.awayAt[1]), double(limits.awayAt[2]));
          error = Fault(frame, i, what);
          return false;
        }
      }
      top = std::max(top, p[2] * s);
      low = std::min(low, p[2] * s);
      bool in = limits.reach;
      // The loop starts from the flag and stops at the first axis outside, so a disabled reach box
      // never counts.
      for (int a = 0; a < 3 && in; ++a) in = p[a] * s >= limits.reachLo[a] && p[a] * s <= limits.reachHi[a];
      reached |= in;
      in = limits.share;
      for (int a = 0; a < 3 && in; ++a) in = p[a] * s >= limits.shareLo[a] && p[a] * s <= limits.shareHi[a];
      inShare += in ? 1 : 0;
      for (int a = 0; a < 3 && limits.box; ++a) {
        const float x = p[a] * s;
        // The negated test also treats a NaN coordinate as outside the box.
        if (!(x >= limits.lo[a] && x <= limits.hi[a])) {
          std::snprintf(what, sizeof what, "at %g %g %g, outside the box", double(p[0] * s), double(p[1] * s),
                        double(p[2] * s));
          error = Fault(frame, i, what);
          return false;
        }
      }
    }
    summary.mostParked = std::max(summary.mostParked, parked);
    const int live = n - parked;
    // The mean is taken over live particles only, and is 0 when there are none.
    const float mean = live > 0 ? float(speeds / live) : 0.0f;
    summary.fastestMean = std::max(summary.fastestMean, mean);
    if (limits.maxMeanSpeed >= 0.0f && mean > limits.maxMeanSpeed) {
      char what[120];
      std::snprintf(what, sizeof what, "frame %d: mean speed %g, above %g", frame, double(mean),
                    double(limits.maxMeanSpeed));
      error = what;
      return false;
    }
    // Overwritten on every frame, so the check after the loop sees the last frame's value.
    summary.share = live > 0 ? 100.0f * float(inShare) / float(live) : 0.0f;
    if (!motions.empty()) {
      // The share's slowest particles, as many as the share rounds up to.
      const size_t k = size_t(std::ceil(double(motions.size()) * limits.motionShare / 100.0));
      if (k > 0) {
        std::nth_element(motions.begin(), motions.begin() + long(k - 1), motions.end());
        const std::pair<double, int>& at = motions[k - 1];
        if (at.first > limits.maxMotion) {
          char what[200];
          std::snprintf(what, sizeof what, "%g%% of the particles move at up to %g from the frame before, above %g",
                        double(limits.motionShare), at.first, double(limits.maxMotion));
          error = Fault(frame, at.second, what);
          return false;
        }
      }
    }
    // `before` is replaced only after this frame's motions have been judged against the previous
    // one.
    if (limits.maxMotion >= 0.0f) before.Take(bytes, n, limits.scale);
    if (limits.maxParked >= 0 && parked > limits.maxParked) {
      char what[100];
      std::snprintf(what, sizeof what, "frame %d: %d of %d particle(s) parked, more than %d", frame, parked, n,
                    limits.maxParked);
      error = what;
      return false;
    }
    if (limits.lowest && !(low <= limits.lowestZ)) {
      char what[100];
      std::snprintf(what, sizeof what, "frame %d: the lowest particle at height %g, above %g", frame, double(low),
                    double(limits.lowestZ));
      error = what;
      return false;
    }
    tops.push_back(top);
  }
  if (limits.falling) {
    // A rise of less than this from the lowest point since the last peak is
    // a particle at rest, not a rebound.
    const float kRise = 0.01f;
    // The peak starts at 1e30, so the first peak found always passes. With tops 1.0, 0.5, 0.8,
    // 0.6, 0.7, 0.65, the peaks are 0.8 and then 0.7, and 0.7 < 0.8 passes.
    float peak = 1e30f, trough = tops.empty() ? 0.0f : tops[0];
    for (size_t k = 1; k + 1 < tops.size(); ++k) {
      trough = std::min(trough, tops[k]);
      // A peak is higher than the frame before it, at least as high as the one after, and more
      // than kRise above the trough. The first and last frames are never peaks.
      if (!(tops[k] > tops[k - 1] && tops[k] >= tops[k + 1] && tops[k] > trough + kRise)) continue;
      if (!(tops[k] < peak)) {
        char what[120];
        std::snprintf(what, sizeof what, "frame %d: a peak at height %g, not below the one before (%g)",
                      first + int(k), double(tops[k]), double(peak));
        error = what;
        return false;
      }
      peak = tops[k];
      trough = tops[k];
    }
  }
  if (limits.reach && !reached) {
    char what[160];
    std::snprintf(what, sizeof what, "no particle reached %g,%g,%g..%g,%g,%g", double(limits.reachLo[0]),
                  double(limits.reachLo[1]), double(limits.reachLo[2]), double(limits.reachHi[0]),
                  double(limits.reachHi[1]), double(limits.reachHi[2]));
    error = what;
    return false;
  }
  if (limits.wallMotion >= 0.0f || limits.wallRms >= 0.0f) {
    // The sums of squares gathered by `AddMotion` become root mean squares here. A side with no
    // samples gets 0.
    summary.wallRms = summary.wallSamples ? std::sqrt(summary.wallRms / double(summary.wallSamples)) : 0.0;
    summary.innerRms = summary.innerSamples ? std::sqrt(summary.innerRms / double(summary.innerSamples)) : 0.0;
  }
  // With no wall samples at all, the check fails instead of passing vacuously.
  if (limits.wallRms >= 0.0f && (!summary.wallSamples || !(summary.wallRms <= limits.wallRms))) {
    char what[160];
    std::snprintf(what, sizeof what, "velocity against motion: rms %g at the walls (%ld), more than %g",
                  summary.wallRms, summary.wallSamples, double(limits.wallRms));
    error = what;
    return false;
  }
  if (limits.wallMotion >= 0.0f) {
    // Both sides need samples, because the limit is a ratio of the wall value to the inner one.
    if (!summary.wallSamples || !summary.innerSamples || !(summary.wallRms <= limits.wallMotion * summary.innerRms)) {
      char what[200];
      std::snprintf(what, sizeof what,
                    "velocity against motion: rms %g at the walls (%ld), %g farther in (%ld), more than %g times",
                    summary.wallRms, summary.wallSamples, summary.innerRms, summary.innerSamples,
                    double(limits.wallMotion));
      error = what;
      return false;
    }
  }
  if (limits.share && !(summary.share >= limits.minShare && summary.share <= limits.maxShare)) {
    char what[160];
    std::snprintf(what, sizeof what, "frame %d: %g%% of the particles in the share box, not within %g..%g%%", last,
                  double(summary.share), double(limits.minShare), double(limits.maxShare));
    error = what;
    return false;
  }
  // `n` still holds the last frame's count, because every earlier failure returned before this
  // point.
  if (n < limits.minCount) {
    error = "frame " + std::to_string(last) + ": " + std::to_string(n) + " particle(s), fewer than " +
            std::to_string(limits.minCount);
    return false;
  }
  return true;
}

}  // namespace vorel_sdk
