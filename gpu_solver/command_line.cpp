#include "gpu_solver/command_line.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vorel_gpu {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A whole token that is a whole number within int32; anything else (text, a
// fraction, trailing characters, overflow) is no number.
bool ToInt(const std::string& s, int32_t* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > INT32_MAX || v < INT32_MIN) return false;
  *out = int32_t(v);
  return true;
}

// A whole token that is a finite number that a float holds.
bool ToReal(const std::string& s, float* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) return false;
  *out = float(v);
  return true;
}

// The options: exactly one of text, whole and real names the setting. The
// ranges of the liquid's settings are those the front-end's parameters can
// send (gravity goes out as ten times its parameter; either sign is a
// direction). Values beyond them do not make a slower or odder liquid: they
// throw the particles out of the scene or through the colliders. Frame
// counts are bounded by the tick range (ParseOptions).
struct Option {
  const char* name;
  std::string RunSettings::*text;
  int32_t RunSettings::*whole;
  float RunSettings::*real;
  double least, most;
  const char* what;
};

const Option kOptions[] = {
    {"-cacheDir", &RunSettings::cacheDir, nullptr, nullptr, 0, 0, "the cache folder"},
    {"-maxFrames", nullptr, &RunSettings::maxFrames, nullptr, 1, INT32_MAX, "frames to simulate"},
    {"-fromFrame", nullptr, &RunSettings::fromFrame, nullptr, 0, INT32_MAX, "frame the run starts from"},
    {"-frameRate", nullptr, &RunSettings::frameRate, nullptr, 1, 4800, "frames per second"},
    {"-collisionStrength", nullptr, nullptr, &RunSettings::collisionStrength, 1.0, 2.0, "collision strength"},
    {"-gravity", nullptr, nullptr, &RunSettings::gravity, -1000.0, 1000.0, "gravity, pulling down when positive"},
    {"-settleFrames", nullptr, &RunSettings::settleFrames, nullptr, 0, 2500, "frames to settle before the run"},
    {"-viscosity", nullptr, nullptr, &RunSettings::viscosity, 0.0, 250.0, "viscosity"},
    {"-bounce", nullptr, nullptr, &RunSettings::bounce, 0.0, 1.0, "bounce off colliders"},
    {"-friction", nullptr, nullptr, &RunSettings::friction, 0.0, 1000.0, "friction on colliders"},
};

}  // namespace

bool SplitCommandLine(const std::string& line, std::vector<std::string>* tokens, std::string* error) {
  tokens->clear();
  const size_t end = line.size();
  size_t i = 0;
  bool more = true;
  while (more) {
    while (i < end && IsSpace(line[i])) ++i;
    if (i >= end) break;
    size_t start, stop;
    if (line[i] == '"') {
      start = i + 1;
      stop = start;
      while (stop < end && !(line[stop] == '"' && (stop + 1 == end || IsSpace(line[stop + 1])))) ++stop;
      // A closing quote at the very end of the line ends the splitting too.
      more = stop + 1 < end;
      i = stop + 2;
    } else {
      start = i;
      stop = i;
      while (stop < end && !IsSpace(line[stop])) ++stop;
      more = stop < end;
      i = stop + 1;
    }
    if (stop - start > kMaxTokenLength) {
      *error = "Command-line argument longer than " + std::to_string(kMaxTokenLength) + " characters";
      return false;
    }
    tokens->push_back(line.substr(start, stop - start));
  }
  return true;
}

bool ParseOptions(const std::vector<std::string>& tokens, RunSettings* s, std::string* error) {
  auto isOption = [](const std::string& t) {
    for (const Option& o : kOptions)
      if (t == o.name) return true;
    return false;
  };
  for (size_t i = 1; i < tokens.size(); ++i) {
    // A value is visited like any other token (a folder named "-maxFrames"
    // also sets the frames); a token that is neither an option nor the
    // value of one is a mistake, not something to run without.
    if (!isOption(tokens[i]) && !(i >= 2 && isOption(tokens[i - 1]))) {
      *error = (!tokens[i].empty() && tokens[i][0] == '-' ? "Unknown option " + tokens[i]
                                                          : "Unexpected argument \"" + tokens[i] + "\", the value of no option") +
               "\n" + Usage();
      return false;
    }
    for (const Option& o : kOptions) {
      if (tokens[i] != o.name) continue;
      if (i + 1 >= tokens.size()) {
        *error = std::string("Option ") + o.name + " needs a value";
        return false;
      }
      const std::string& v = tokens[i + 1];
      if (o.text) {
        s->*o.text = v;
        continue;
      }
      double value = 0.0;
      bool ok = true;
      if (o.whole) {
        ok = ToInt(v, &(s->*o.whole));
        if (ok) value = s->*o.whole;
      } else {
        ok = ToReal(v, &(s->*o.real));
        if (ok) value = s->*o.real;
      }
      if (!ok) {
        *error = std::string("Option ") + o.name + (o.whole ? " needs a whole number" : " needs a finite number") +
                 ", not \"" + v + "\"\n" + Usage();
        return false;
      }
      if (value < o.least || value > o.most) {
        char range[96];
        std::snprintf(range, sizeof range, " must be between %.10g and %.10g", o.least, o.most);
        *error = std::string("Option ") + o.name + range + ", not " + v + "\n" + Usage();
        return false;
      }
    }
  }
  if (s->cacheDir.empty()) {
    *error = "No cache directory given (-cacheDir)\n" + Usage();
    return false;
  }
  s->ticksPerFrame = 4800u / uint32_t(s->frameRate);
  if ((int64_t(s->fromFrame) + s->maxFrames + 2) * s->ticksPerFrame > INT32_MAX) {
    *error = "-fromFrame and -maxFrames reach past the longest time the solver can count";
    return false;
  }
  return true;
}

bool AsksForHelp(const std::vector<std::string>& tokens) {
  for (size_t i = 1; i < tokens.size(); ++i)
    if ((tokens[i] == "--help" || tokens[i] == "-h") && tokens[i - 1] != "-cacheDir") return true;
  return false;
}

std::string Usage() {
  const RunSettings defaults;
  std::string u =
      "Usage: Vorel_solver -cacheDir <folder> [-maxFrames n] [-fromFrame n] [-frameRate n]\n"
      "                    [-collisionStrength x] [-gravity x] [-settleFrames n] [-viscosity x] [-bounce x] [-friction x]\n"
      "Simulates the particles of a cache folder (its sources/, objects/ and Vorel.killparts) and writes\n"
      "<folder>/%05d.Vorel for frames fromFrame+1 to fromFrame+maxFrames (the settle frames rewrite\n"
      "frame fromFrame). Options, with their ranges and defaults:\n";
  for (const Option& o : kOptions) {
    char line[256];
    if (o.text) {
      std::snprintf(line, sizeof line, "  %-19s %-8s %s (required)\n", o.name, "<folder>", o.what);
    } else {
      const double value = o.whole ? double(defaults.*o.whole) : double(defaults.*o.real);
      char range[64];
      if (o.most == double(INT32_MAX))
        std::snprintf(range, sizeof range, "at least %.10g", o.least);
      else
        std::snprintf(range, sizeof range, "%.10g..%.10g", o.least, o.most);
      std::snprintf(line, sizeof line, "  %-19s %-8s %s, %s (%.10g)\n", o.name, o.whole ? "n" : "x", o.what, range,
                    value);
    }
    u += line;
  }
  u += "  --help, -h                   this text\n"
       "SIGINT or SIGTERM stops the run after the step under way; SIGUSR1 pauses and resumes it.";
  return u;
}

std::string FormatElapsed(int64_t ms) {
  const int64_t hours = ms / 3600000, rest = ms % 3600000;
  const int64_t minutes = rest / 1000 / 60;
  const int64_t seconds = (rest - minutes * 60000) / 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)hours, (long long)minutes, (long long)seconds);
  return buf;
}

std::string FormatRemaining(int64_t ms) {
  // Rounded up to the second: a run with time left never reads as done.
  const int64_t secs = ms <= 0 ? 0 : (ms + 999) / 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld h %02lld min %02lld s", (long long)(secs / 3600), (long long)(secs % 3600 / 60),
                (long long)(secs % 60));
  return buf;
}

}  // namespace vorel_gpu
