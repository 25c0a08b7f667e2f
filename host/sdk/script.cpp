/*
 * Runs a line-based script against the host's scene. Run stops at the first failing line and puts
 * the source name and line number in front of its error, while RunInteractive reports each failure
 * and carries on; both read lines through a length cap. RunLine handles the fails prefix and turns
 * an error box, or an answer a box has no button for, into a failure. RunCommand splits the words,
 * expands ${NAME}, tries commands added by AddCommand before the built-in ones, and leaves its
 * reason in error_ through Fail. Helpers find and print parameter block values, read particles and
 * box answers, and write a node's world mesh as an OBJ file.
 */
#include "host/sdk/script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <csignal>
#include <sys/resource.h>

#include "host/core/bmp_info.h"
#include "host/core/files.h"
#include "host/core/interaction.h"
#include "host/core/process.h"
#include "host/core/registry.h"
#include "host/sdk/frame_check.h"
#include "host/sdk/hold.h"
#include "host/sdk/interface.h"
#include "host/sdk/mtllib.h"
#include "host/sdk/particles.h"
#include "host/sdk/util.h"

namespace vorel_sdk {

namespace {

// Compares two files byte for byte. A size check first settles most differing pairs without
// reading anything, and a file that cannot be opened makes the pair differ. Both files are read in
// matching 64 KiB chunks, so a read that comes up short on one side shows as a count mismatch.
bool SameBytes(const std::string& a, const std::string& b) {
  if (vorel::host::FileSize(a) != vorel::host::FileSize(b)) return false;
  FILE* fa = vorel::host::OpenFile(a, "rb");
  FILE* fb = vorel::host::OpenFile(b, "rb");
  bool same = fa && fb;
  static char bufA[65536], bufB[65536];
  while (same) {
    const size_t na = std::fread(bufA, 1, sizeof bufA, fa);
    const size_t nb = std::fread(bufB, 1, sizeof bufB, fb);
    if (na != nb || std::memcmp(bufA, bufB, na) != 0) same = false;
    // Stops after the first empty read; with equal sizes, both files reach their end on the same
    // read.
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

// Accepts only a whole, finite number: trailing text ("1.5x"), an empty word, inf and nan all
// fail, though v may already hold the partly read value. strtof also reads hexadecimal forms, so
// 0x1p3 gives 8.
bool ParseFloat(const std::string& s, float& v) {
  char* end = nullptr;
  v = std::strtof(s.c_str(), &end);
  return !s.empty() && end && *end == '\0' && std::isfinite(v);
}

// Reads a switch word or a whole number into v. The words true, on and yes give 1, and false, off
// and no give 0, in any case. Otherwise strtol with base 0 reads 0x1F as 31 and 017 as octal 15. A
// value outside the 32-bit range, or any trailing text, fails without touching v.
bool ParseInt(const std::string& s, int& v) {
  std::string l = Lower(s);
  if (l == "true" || l == "on" || l == "yes") { v = 1; return true; }
  if (l == "false" || l == "off" || l == "no") { v = 0; return true; }
  char* end = nullptr;
  long x = std::strtol(s.c_str(), &end, 0);
  if (s.empty() || !end || *end != '\0' || x < INT32_MIN || x > INT32_MAX) return false;
  v = int(x);
  return true;
}

// A parameter of any block that set and get reach on the node.
struct ParamRef {
  IParamBlock2* pb = nullptr;
  const ParamDef* def = nullptr;
};

// Searches the blocks in the order NodeParamBlocks gives them and returns the first whose
// descriptor has the name. A base object's parameter therefore hides a same-named one on a custom
// attribute. An empty ParamRef (null pb) means no block has the name.
ParamRef FindParam(INode* node, const std::string& name) {
  for (IParamBlock2* pb : NodeParamBlocks(node)) {
    const ParamDef* d = pb->GetDesc()->FindParamByName(name);
    if (d) return {pb, d};
  }
  return {};
}

}  // namespace

// Prints with %g, which keeps six significant digits and drops trailing zeros: 2.5f gives "2.5",
// and 1234567 gives "1.23457e+06".
std::string FormatFloat(float f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", double(f));
  return buf;
}

// Gathers every parameter block a script may reach on the node. It takes the blocks of the object
// FindBaseObject returns, then those of the referenced object itself when that is a different
// object, then those of each custom attribute held by the base object. Null owners and null blocks
// are skipped. A null node, or a node without an object, yields an empty list.
std::vector<IParamBlock2*> NodeParamBlocks(INode* node) {
  std::vector<IParamBlock2*> blocks;
  Object* o = node ? node->GetObjectRef() : nullptr;
  if (!o) return blocks;
  Object* base = o->FindBaseObject();
  std::vector<Animatable*> owners = {base};
  if (o != base) owners.push_back(o);
  if (ICustAttribContainer* c = base ? base->GetCustAttribContainer() : nullptr)
    for (int i = 0; i < c->GetNumCustAttribs(); ++i) owners.push_back(c->GetCustAttrib(i));
  for (Animatable* a : owners) {
    if (!a) continue;
    for (int i = 0; i < a->NumParamBlocks(); ++i)
      if (IParamBlock2* pb = a->GetParamBlock(i)) blocks.push_back(pb);
  }
  return blocks;
}

// Renders a parameter's value at time t the way the script prints it: floats through FormatFloat,
// strings in quotes (or undefined when null), nodes by name, node lists as #(a, b), and points as
// [x,y,z]. Every other type, integers, switches and radio choices among them, is read as an int.
std::string ParamValueText(IParamBlock2* pb, const ParamDef& d, TimeValue t) {
  Interval iv;
  switch (d.type) {
    case TYPE_FLOAT: case TYPE_WORLD: case TYPE_ANGLE: {
      float f = 0;
      pb->GetValue(d.id, t, f, iv);
      return FormatFloat(f);
    }
    case TYPE_STRING: case TYPE_FILENAME: {
      const char* s = pb->GetStr(d.id, t);
      return s ? "\"" + std::string(s) + "\"" : "undefined";
    }
    case TYPE_INODE: {
      INode* n = pb->GetINode(d.id, t);
      return n ? n->GetName() : "undefined";
    }
    case TYPE_INODE_TAB: {
      std::string s = "#(";
      // A null entry prints as undefined in its place, so the list keeps its length on screen, as
      // in #(Box01, undefined).
      for (int i = 0; i < pb->Count(d.id); ++i) {
        INode* n = pb->GetINode(d.id, t, i);
        s += (i ? ", " : "") + std::string(n ? n->GetName() : "undefined");
      }
      return s + ")";
    }
    case TYPE_POINT3: {
      Point3 p = pb->GetPoint3(d.id, t);
      return "[" + FormatFloat(p.x) + "," + FormatFloat(p.y) + "," + FormatFloat(p.z) + "]";
    }
    default: {
      int v = 0;
      pb->GetValue(d.id, t, v, iv);
      return std::to_string(v);
    }
  }
}

namespace {

// The names `answer` takes for a box's answers IDOK (1) to IDNO (7).
constexpr const char* kAnswerNames[] = {"OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};

// Maps an answer word to its code. The names in kAnswerNames are tried first, in any case, so yes
// gives IDYES (6) rather than the 1 that ParseInt would give. After that, any number ParseInt
// takes is accepted. A word such as true or off still reaches ParseInt and gives 1 or 0. -1 marks
// a word that is neither.
int AnswerCode(const std::string& w) {
  const std::string lower = Lower(w);
  for (int a = IDOK; a <= IDNO; ++a)
    if (lower == Lower(kAnswerNames[a - IDOK])) return a;
  int v = 0;
  return ParseInt(w, v) ? v : -1;
}

// A box's answer as the answer command names it ("Yes"), else its number.
std::string AnswerName(int answer) {
  // Codes outside 1 to 7, such as a 0 from off or a custom number, print as digits.
  return answer >= IDOK && answer <= IDNO ? kAnswerNames[answer - IDOK] : std::to_string(answer);
}

// The answers a message box of `type` has buttons for; empty for a kind of
// box the host does not know.
std::vector<int> BoxButtons(UINT type) {
  // Only the button bits of type (MB_TYPEMASK) pick the set; icon and other flags play no part
  // here. The order of each list is the order of the names printed when an answer is rejected.
  switch (type & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {};
  }
}

// Replaces each ${NAME} of a word by that environment variable; false (and
// the name in err) for a variable that is not set.
bool ExpandEnvironment(std::string& word, std::string& err) {
  // Scans left to right and resumes after each inserted value, so a value that itself holds ${...}
  // is not expanded again: with A set to ${B}, x${A} becomes x${B}. An opening ${ with no closing
  // brace ends the scan and leaves the rest of the word as written.
  for (size_t at = word.find("${"); at != std::string::npos; at = word.find("${", at)) {
    size_t close = word.find('}', at + 2);
    if (close == std::string::npos) return true;
    const std::string name = word.substr(at + 2, close - at - 2);
    const char* value = std::getenv(name.c_str());
    if (!value) {
      err = "no environment variable " + name;
      return false;
    }
    word.replace(at, close + 1 - at, value);
    at += std::strlen(value);
  }
  return true;
}

// One scripted particle from "x,y,z[,age[,life[,scale[,born]]]]" (age and
// life in frames).
bool ParseParticle(const std::string& text, int tpf, int index, ScriptedParticle& p) {
  // Reads the comma-separated numbers, each checked whole by ParseFloat, and wants three to seven
  // of them. Frame counts become ticks by rounding: with 160 ticks per frame, an age of 1.5
  // becomes 240. Missing fields default to age 0, life 0 and scale 1, and born defaults to the
  // index the caller passes. A born value given in the text is cut to an int.
  std::vector<float> v;
  std::stringstream ss(text);
  for (std::string item; std::getline(ss, item, ',');) {
    float f = 0;
    if (!ParseFloat(item, f)) return false;
    v.push_back(f);
  }
  if (v.size() < 3 || v.size() > 7) return false;
  p.pos = Point3(v[0], v[1], v[2]);
  p.age = v.size() > 3 ? TimeValue(std::lround(v[3] * float(tpf))) : 0;
  p.life = v.size() > 4 ? TimeValue(std::lround(v[4] * float(tpf))) : 0;
  p.scale = v.size() > 5 ? v[5] : 1.0f;
  p.born = v.size() > 6 ? int(v[6]) : index;
  return true;
}

}  // namespace

// Fills verts and faces with the node's evaluated object at t, as a triangle mesh in world space.
// Each vertex is multiplied by the object transform, and faces keep the mesh's own vertex indices.
// Both lists are cleared first, so a false return (no node, no object, or an object that cannot
// become a triangle mesh) leaves them empty.
bool NodeWorldMesh(INode* node, TimeValue t, std::vector<Point3>& verts, std::vector<std::array<int, 3>>& faces) {
  verts.clear();
  faces.clear();
  if (!node) return false;
  const ObjectState& os = node->EvalWorldState(t);
  Object* o = os.obj;
  if (!o || !o->CanConvertToType(triObjectClassID())) return false;
  Object* conv = o->ConvertToType(t, triObjectClassID());
  auto* tri = dynamic_cast<TriObject*>(conv);
  if (tri) {
    const Matrix3 tm = node->GetObjectTM(t);
    verts.reserve(tri->mesh.verts.size());
    for (const Point3& p : tri->mesh.verts) verts.push_back(p * tm);
    faces.reserve(tri->mesh.faces.size());
    for (const Face& fc : tri->mesh.faces) faces.push_back({int(fc.v[0]), int(fc.v[1]), int(fc.v[2])});
  }
  // A converted copy that is distinct from the evaluated object is deleted once its data has been
  // copied out; the evaluated object itself is left alone.
  if (conv && conv != o) conv->DeleteThis();
  return tri != nullptr;
}

// Writes the world mesh at t as a Wavefront OBJ file: a comment line with the node name and tick,
// one v line per vertex at %.6g, and one f line per triangle. Face indices are shifted to OBJ's
// one-based numbering, so vertex 0 is written as 1. The result is false when no mesh can be made,
// the file cannot be opened, or any write failed; verts and faces are set once every line has been
// written.
bool ExportNodeObj(INode* node, TimeValue t, const std::string& path, int& verts, int& faces) {
  verts = faces = 0;
  std::vector<Point3> v;
  std::vector<std::array<int, 3>> f;
  if (!NodeWorldMesh(node, t, v, f)) return false;
  std::ofstream out(path);
  if (!out) return false;
  out << "# " << node->GetName() << " at tick " << t << "\n";
  char buf[128];
  for (const Point3& w : v) {
    std::snprintf(buf, sizeof buf, "v %.6g %.6g %.6g\n", double(w.x), double(w.y), double(w.z));
    out << buf;
  }
  for (const auto& fc : f) out << "f " << fc[0] + 1 << " " << fc[1] + 1 << " " << fc[2] + 1 << "\n";
  verts = int(v.size());
  faces = int(f.size());
  return bool(out);
}

SceneScript::SceneScript(std::function<void(const std::string&)> out) : out_(std::move(out)) {}

// Registers a command that RunCommand tries before its built-ins. The name is stored lowercased to
// match the lowered first word of a line. When takes is set it may refuse the rest of the line; a
// later added command, or the built-in of that name, then gets the line instead.
void SceneScript::AddCommand(const std::string& name, Handler h, std::function<bool(const std::string&)> takes) {
  extra_.push_back({Lower(name), std::move(h), std::move(takes)});
}

// Keeps the reason in error_ and returns false, so a command can end with return Fail(...). Run
// and RunInteractive later put the source and line number in front of that text.
bool SceneScript::Fail(const std::string& why) {
  error_ = why;
  return false;
}

namespace {
// The text after the first word of a line, as written.
std::string AfterFirstWord(const std::string& line) {
  // Only spaces and tabs separate words, and quotes are not looked at, so the text comes back with
  // its quotes and inner spacing as typed. A line of a single word, or of blanks only, gives an
  // empty string.
  size_t at = line.find_first_not_of(" \t");
  at = at == std::string::npos ? at : line.find_first_of(" \t", at);
  at = at == std::string::npos ? at : line.find_first_not_of(" \t", at);
  return at == std::string::npos ? "" : line.substr(at);
}
}  // namespace

// The fails prefix is recognised from the split words, but the inner command is taken from the raw
// text so its quoting survives. The inner line goes through RunLine itself, which checks its
// message boxes and allows nested fails. Here a successful inner command is the failure; an inner
// failure is printed and its error then cleared.
bool SceneScript::RunLine(const std::string& line) {
  error_.clear();
  std::vector<std::string> w;
  std::string err;
  if (SplitWords(line, w, err) && !w.empty() && Lower(w[0]) == "fails") {
    const std::string inner = AfterFirstWord(line);
    if (inner.empty()) return Fail("usage: fails <command...>");
    if (RunLine(inner)) return Fail("the command did not fail: " + inner);
    Print("failed as expected: " + error_);
    error_.clear();
    return true;
  }
  // A command during which the plug-ins showed an error box failed, whatever
  // it answered: the user was told that what they asked for did not happen.
  const size_t boxesBefore = vorel::host::MessageBoxLog().size();
  // Only boxes logged after boxesBefore belong to this command. A command that failed keeps its
  // own reason, and its boxes are not looked at.
  if (!RunCommand(line)) return false;
  const std::vector<vorel::host::MessageBoxRecord> boxes = vorel::host::MessageBoxLog();
  // std::min keeps the scan empty should the log have become shorter than it was before the
  // command. Icon bits (0xF0) equal to MB_ICONERROR mark an error box, which fails the line
  // whatever the answer was.
  for (size_t i = std::min(boxesBefore, boxes.size()); i < boxes.size(); ++i) {
    if ((boxes[i].type & 0xF0u) == MB_ICONERROR) return Fail("error reported: " + boxes[i].text);
    // An answer the box has no button for reached the plug-in as no button
    // could (an OK/Cancel question answered Yes read as a Cancel): what the
    // script asked for may not have happened.
    const auto buttons = BoxButtons(boxes[i].type);
    std::string names;
    // A box kind that BoxButtons does not know has no button list, so any answer passes. Otherwise
    // the answer must be one of the box's buttons. For example, Yes queued for an MB_OKCANCEL box
    // fails the line with "its buttons: OK, Cancel".
    bool isButton = buttons.empty();
    for (int b : buttons) {
      isButton = isButton || b == boxes[i].answer;
      names += (names.empty() ? "" : ", ") + AnswerName(b);
    }
    if (!isButton)
      return Fail("the answer " + AnswerName(boxes[i].answer) + " is no button of the box \"" + boxes[i].text +
                  "\" (its buttons: " + names + ")");
  }
  return true;
}

// Runs one line. The words come from SplitWords, and its error fails the line. A blank line
// succeeds without doing anything. Each word has its ${NAME} expanded before any command sees it.
// Commands added with AddCommand are tried first, then the built-ins below, in order, matched on
// the lowercased first word. An unknown first word fails the line.
bool SceneScript::RunCommand(const std::string& line) {
  std::vector<std::string> w;
  std::string err;
  if (!SplitWords(line, w, err)) return Fail(err);
  if (w.empty()) return true;
  for (std::string& word : w)
    if (!ExpandEnvironment(word, err)) return Fail(err);
  Interface* ip = GetCOREInterface();
  const std::string cmd = Lower(w[0]);
  // need counts the command word too: need(3) for get means get plus a node and a parameter. It
  // sets error_ itself, so callers simply return false.
  auto need = [&](size_t n, const char* usage) {
    if (w.size() < n) {
      error_ = std::string("usage: ") + usage;
      return false;
    }
    return true;
  };
  // A missing node leaves its message in error_, so callers just return false.
  auto node = [&](const std::string& name) -> INode* {
    INode* n = ip->GetINodeByName(name.c_str());
    if (!n) error_ = "no node named \"" + name + "\"";
    return n;
  };
  // Takes a frame number, fractional ones included, and converts it to the nearest tick at the
  // current ticks per frame. With 160 ticks per frame, frame 2.5 becomes tick 400 and 0.001
  // becomes tick 0. Trailing text, an empty word, inf and nan fail.
  auto frame = [&](const std::string& s, TimeValue& t) {
    char* end = nullptr;
    const double f = std::strtod(s.c_str(), &end);
    if (s.empty() || !end || *end != '\0' || !std::isfinite(f)) {
      error_ = "not a frame number: " + s;
      return false;
    }
    // Times are 32-bit ticks whose two ends mean "for ever": a frame beyond
    // them would wrap to some other frame.
    const double ticks = std::round(f * double(ip->GetTicksPerFrame()));
    // The test is written as a negated "and" so that both ends, and a NaN product, fail. The two
    // infinity values themselves are never produced as frames.
    if (!(ticks > double(TIME_NegInfinity) && ticks < double(TIME_PosInfinity))) {
      error_ = "frame " + s + " lies beyond the times the host can hold";
      return false;
    }
    t = TimeValue(ticks);
    return true;
  };

  // An added command gets the text after its first word with ${NAME} expanded, not the split
  // words. Its printed output is captured in a stream and passed on line by line. A failure that
  // gives no message reads as "<command> failed".
  for (auto& ex : extra_) {
    // The handler splits its own words: ${NAME} is replaced in the text.
    std::string rest = AfterFirstWord(line);
    if (!ExpandEnvironment(rest, err)) return Fail(err);
    if (ex.name != cmd || (ex.takes && !ex.takes(rest))) continue;
    std::ostringstream os;
    std::string e;
    bool ok = ex.run(rest, os, e);
    std::istringstream lines(os.str());
    for (std::string l; std::getline(lines, l);) Print(l);
    return ok ? true : Fail(e.empty() ? cmd + " failed" : e);
  }
  // Sets the soft file size limit to the given bytes, never above the hard limit; off raises it
  // back to the hard limit. SIGXFSZ is ignored before the new limit takes effect. For example,
  // filelimit 0 makes any write that would grow a file fail.
  if (cmd == "filelimit") {
    // A full disk as a process sees it: writes past the limit fail (EFBIG)
    // instead of killing the process.
    int bytes = 0;
    const bool off = w.size() == 2 && Lower(w[1]) == "off";
    if (w.size() != 2 || (!off && (!ParseInt(w[1], bytes) || bytes < 0)))
      return Fail("usage: filelimit <bytes>|off");
    struct rlimit r;
    if (getrlimit(RLIMIT_FSIZE, &r) != 0) return Fail("cannot read the file size limit");
    r.rlim_cur = off ? r.rlim_max : std::min<rlim_t>(rlim_t(bytes), r.rlim_max);
    std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return Fail("cannot set the file size limit");
    Print(off ? std::string("no file size limit") : "file size limit " + w[1] + " bytes");
    return true;
  }
  // Joins the words after echo with single spaces, so runs of blanks between words are not kept.
  if (cmd == "echo") {
    std::string s;
    for (size_t i = 1; i < w.size(); ++i) s += (i > 1 ? " " : "") + w[i];
    Print(s);
    return true;
  }
  if (cmd == "env") {
    if (!need(2, "env <name>")) return false;
    const char* v = std::getenv(w[1].c_str());
    Print(w[1] + (v ? "=" + std::string(v) : " is not set"));
    return true;
  }
  // Writes the third word as a string value under HKEY_CURRENT_USER; any words after it are
  // ignored.
  if (cmd == "registry") {
    if (!need(4, "registry <key> <value name> <text>")) return false;
    const std::string& text = w[3];
    if (!vorel::host::RegistrySetString(HKEY_CURRENT_USER, w[1], w[2], text))
      return Fail("cannot write the registry value " + w[2]);
    return true;
  }
  // Only starts recorded as kRan are waited for, and a negative code from WaitForStartedProgram is
  // passed over without a line. The printed name is the first argument, or else the whole command
  // line, cut after its last slash or backslash: bin/bake gives bake.
  if (cmd == "waitprograms") {
    // Programs the plug-ins started run on their own; a script that needs
    // their results waits here for every one still running.
    for (const vorel::host::StartedProgram& p : vorel::host::StartedPrograms()) {
      if (p.outcome != vorel::host::StartedProgram::kRan) continue;
      const int code = vorel::host::WaitForStartedProgram(p.pid);
      if (code < 0) continue;
      std::string name = p.args.empty() ? p.commandLine : p.args[0];
      const size_t slash = name.find_last_of("/\\");
      if (slash != std::string::npos) name = name.substr(slash + 1);
      Print("program " + name + " ended with exit code " + std::to_string(code));
    }
    return true;
  }
  // kOutcome is indexed by the outcome's value, so its three words must follow the order of those
  // values.
  if (cmd == "programs") {
    // Every start so far, the recorded ones (help, log, previews) included.
    static const char* const kOutcome[] = {"recorded", "ran", "failed"};
    for (const vorel::host::StartedProgram& p : vorel::host::StartedPrograms())
      Print(std::string("program ") + kOutcome[p.outcome] + ": " + p.commandLine);
    return true;
  }
  // Load errors do not fail the command. Each error is printed, and then the count of loaded
  // plug-ins follows, which may be 0.
  if (cmd == "plugins") {
    if (!need(2, "plugins <folder>")) return false;
    std::vector<std::string> errs;
    int n = PluginManager::Get().LoadFolder(w[1], errs);
    for (const std::string& e : errs) Print("plug-in: " + e);
    Print("loaded " + std::to_string(n) + " plug-in(s) from " + w[1]);
    return true;
  }
  // The class is looked up by name first, and otherwise read as a hexadecimal id pair written a:b,
  // such as 1a2b:3c4d.
  if (cmd == "create") {
    if (!need(2, "create <class> [<node name>]")) return false;
    ClassDesc* cd = ClassDirectory::Get().FindClassByName(w[1]);
    if (!cd) {
      unsigned a = 0, b = 0;
      if (std::sscanf(w[1].c_str(), "%x:%x", &a, &b) == 2) cd = ClassDirectory::Get().FindClass(Class_ID(a, b));
    }
    if (!cd) return Fail("no class named \"" + w[1] + "\"");
    if (!cd->OkToCreate(ip)) return Fail(std::string(cd->ClassName()) + " cannot be created now");
    std::vector<INode*> before = ip->AllNodes();
    INode* made = nullptr;
    // When BeginCreate returns false, the object is made directly here. It is placed in a node
    // given the third word as its name (a null name when there is none), and that node is
    // selected. EndCreate runs in either case.
    if (!cd->BeginCreate(ip)) {
      auto* obj = dynamic_cast<Object*>(cd->Create(false));
      if (!obj) return Fail(std::string(cd->ClassName()) + " made no scene object");
      made = ip->CreateObjectNode(obj, w.size() > 2 ? w[2].c_str() : nullptr);
      ip->SelectNode(made);
    }
    cd->EndCreate(ip);
    // The descriptor may have made its own nodes: name the first of them.
    for (INode* n : ip->AllNodes()) {
      if (std::find(before.begin(), before.end(), n) != before.end()) continue;
      if (!made && w.size() > 2) {
        made = n;
        std::string unique = w[2];
        if (!vorel_sdk::EqualNoCase(n->GetName(), unique)) {
          ip->MakeNameUnique(unique);
          n->SetName(unique.c_str());
        }
      }
      Print(std::string("created ") + n->GetName() + " (" + cd->ClassName() + ")");
    }
    return true;
  }
  // The three commands share one lookup: a node, then the first parameter of that name among
  // NodeParamBlocks. Time is the current time unless a frame is given (the optional fourth word of
  // get, the third word of key).
  if (cmd == "set" || cmd == "get" || cmd == "key") {
    if (cmd == "set" && !need(4, "set <node> <parameter> <value...>")) return false;
    if (cmd == "get" && !need(3, "get <node> <parameter> [<frame>]")) return false;
    if (cmd == "key" && !need(5, "key <node> <parameter> <frame> <value>")) return false;
    INode* n = node(w[1]);
    if (!n) return false;
    ParamRef p = FindParam(n, w[2]);
    if (!p.pb) return Fail(std::string(n->GetName()) + " has no parameter \"" + w[2] + "\"");
    const ParamDef& d = *p.def;
    TimeValue t = ip->GetTime();
    if (cmd == "get") {
      if (w.size() > 3 && !frame(w[3], t)) return false;
      Print(std::string(n->GetName()) + "." + d.int_name + " = " + ParamValueText(p.pb, d, t));
      return true;
    }
    // The value starts at word vi: the fourth word for set, the fifth for key.
    size_t vi = 3;
    if (cmd == "key") {
      if (!frame(w[3], t)) return false;
      vi = 4;
    }
    bool ok = false;
    bool isFloat = d.type == TYPE_FLOAT || d.type == TYPE_WORLD || d.type == TYPE_ANGLE;
    // Numeric, switch and radio-choice parameters go through one parse. Float types read with
    // ParseFloat and the others with ParseInt, so a switch accepts on or yes as 1.
    if (isFloat || d.type == TYPE_INT || d.type == TYPE_BOOL || d.type == TYPE_RADIOBTN_INDEX) {
      float f = 0;
      int i = 0;
      if (isFloat ? !ParseFloat(w[vi], f) : !ParseInt(w[vi], i))
        return Fail("not a value for " + d.int_name + ": " + w[vi]);
      if (cmd == "key") ok = isFloat ? p.pb->SetKey(d.id, t, f) : p.pb->SetKey(d.id, t, i);
      else ok = isFloat ? p.pb->SetValue(d.id, t, f) : p.pb->SetValue(d.id, t, i);
      // The block keeps a value to its range (a choice to its buttons, a
      // switch to 0 and 1) without a word; the script says it.
      float lof = 0, hif = 0;
      // The range test only feeds the message. With limits of 0 to 100, a value of 150 prints "150
      // is outside its range ... clamped to 100". When Limits returns false the parameter has no
      // range, and nothing extra is printed.
      int lo = 0, hi = 0;
      const bool outside = isFloat ? d.Limits(lof, hif) && (f < lof || f > hif)
                                   : d.Limits(lo, hi) && (i < lo || i > hi);
      if (ok && outside)
        Print(std::string(n->GetName()) + "." + d.int_name + ": " + w[vi] + " is outside its range " +
              d.LimitsText() + "; clamped to " +
              (isFloat ? FormatFloat(std::clamp(f, lof, hif)) : std::to_string(std::clamp(i, lo, hi))));
    } else if (cmd == "key") {
      // Only numeric parameters can be keyed; strings, nodes and node lists fail here before
      // anything changes.
      return Fail(d.int_name + " cannot be keyed");
    } else if (d.type == TYPE_STRING || d.type == TYPE_FILENAME) {
      // A string value takes every remaining word, joined by single spaces, so set Text01 text
      // Hello world stores "Hello world".
      std::string s;
      for (size_t i = vi; i < w.size(); ++i) s += (i > vi ? " " : "") + w[i];
      ok = p.pb->SetValue(d.id, t, s.c_str());
    } else if (d.type == TYPE_INODE) {
      // The word undefined, in any case, clears the reference. Any other word must name an
      // existing node; a miss leaves node's message in error_.
      INode* target = Lower(w[vi]) == "undefined" ? nullptr : node(w[vi]);
      if (!target && Lower(w[vi]) != "undefined") return false;
      ok = p.pb->SetValue(d.id, t, target);
    } else if (d.type == TYPE_INODE_TAB) {
      // The list is rebuilt whole. Each word is a node name, or undefined for an empty slot, and
      // every name is checked before the old list is cleared. The Append count must equal the list
      // size for the set to count as done.
      std::vector<INode*> tab;
      for (size_t i = vi; i < w.size(); ++i) {
        if (Lower(w[i]) == "undefined") { tab.push_back(nullptr); continue; }
        INode* x = node(w[i]);
        if (!x) return false;
        tab.push_back(x);
      }
      p.pb->SetCount(d.id, 0);
      ok = tab.empty() || p.pb->Append(d.id, int(tab.size()), tab.data()) == int(tab.size());
    }
    // A value the block refused fails here, and so does a type no branch handles, such as a point.
    // Otherwise the value is read back, so the printed line shows what the block kept.
    if (!ok) return Fail("cannot set " + d.int_name);
    Print(std::string(n->GetName()) + "." + d.int_name + " = " + ParamValueText(p.pb, d, t));
    return true;
  }
  if (cmd == "move" || cmd == "rotate" || cmd == "keymove" || cmd == "keyrotate" || cmd == "keyscale") {
    // The key forms name the frame after the node and set a transform key
    // there (position, rotation or scale changed from the node's transform
    // at that frame); the others change the transform at the current time,
    // which animate mode also keys.
    const bool keyed = cmd.compare(0, 3, "key") == 0;
    // op drops the key prefix, so keymove runs the move branch with a frame, and keyscale is the
    // only scale form. need counts the command word: move needs five words (move node x y z),
    // keymove six.
    const std::string op = keyed ? cmd.substr(3) : cmd;
    const std::string at = keyed ? " <frame>" : "";
    if (op == "move" && !need(keyed ? 6 : 5, (cmd + " <node>" + at + " <x> <y> <z>").c_str())) return false;
    if (op == "rotate" && !need(keyed ? 5 : 4, (cmd + " <node>" + at + " <x|y|z> <degrees>").c_str()))
      return false;
    if (op == "scale" && !need(6, "keyscale <node> <frame> <sx> <sy> <sz>")) return false;
    INode* n = node(w[1]);
    if (!n) return false;
    TimeValue t = ip->GetTime();
    if (keyed && !frame(w[2], t)) return false;
    const size_t a = keyed ? 3 : 2;
    // The change starts from the node's whole world transform at t, so move replaces the position
    // but keeps rotation and scale.
    Matrix3 tm = n->GetNodeTM(t);
    if (op == "move") {
      float x, y, z;
      if (!ParseFloat(w[a], x) || !ParseFloat(w[a + 1], y) || !ParseFloat(w[a + 2], z)) return Fail("not a position");
      tm.SetTrans(Point3(x, y, z));
    } else if (op == "rotate") {
      float deg;
      std::string ax = Lower(w[a]);
      if (!ParseFloat(w[a + 1], deg) || (ax != "x" && ax != "y" && ax != "z")) return Fail("not a rotation");
      // The position is taken out before the rotation and put back after, so the node turns about
      // the world axis through its own position rather than about the world origin. rotate Box01 z
      // 90 leaves the node's position unchanged.
      float r = deg * 3.14159265358979f / 180.0f;
      Point3 pos = tm.GetTrans();
      tm.NoTrans();
      tm = tm * (ax == "x" ? RotateXMatrix(r) : ax == "y" ? RotateYMatrix(r) : RotateZMatrix(r));
      tm.SetTrans(pos);
    } else {
      // The scale along the node's own axes, whatever it was before.
      float x, y, z;
      if (!ParseFloat(w[a], x) || !ParseFloat(w[a + 1], y) || !ParseFloat(w[a + 2], z) || x == 0.0f ||
          y == 0.0f || z == 0.0f)
        return Fail("not a scale (three non-zero factors)");
      // Each axis row is brought to unit length and then multiplied by its factor, so the scale is
      // absolute: 2 2 2 on a node already scaled by 3 gives 2, not 6. A negative factor mirrors
      // that axis.
      tm.SetRow(0, tm.GetRow(0).Normalize() * x);
      tm.SetRow(1, tm.GetRow(1).Normalize() * y);
      tm.SetRow(2, tm.GetRow(2).Normalize() * z);
    }
    // SetTMKey reports a refusal itself. SetNodeTM does not, so the unkeyed path checks the
    // transform first and then compares the result.
    if (keyed) {
      if (!n->SetTMKey(t, tm))
        return Fail("not a transform a key can hold (not finite or flat, or too far from the keys beside it)");
    } else {
      if (!INode::TransformFits(tm)) return Fail("not a transform the node can hold (not finite)");
      const Matrix3 before = n->GetNodeTM(t);
      n->SetNodeTM(t, tm);
      // A keyed node moves all its keys along; one that cannot go (see
      // SetTMKey) keeps the node where it was.
      if (n->GetNodeTM(t) == before && !(tm == before))
        return Fail("the node's keys cannot move that far (not finite, or too far from the keys beside them)");
    }
    return true;
  }
  // Prints the position and then the three axis rows of the world transform; the row lengths show
  // the node's scale.
  if (cmd == "where") {
    if (!need(2, "where <node> [<frame>]")) return false;
    INode* n = node(w[1]);
    if (!n) return false;
    TimeValue t = ip->GetTime();
    if (w.size() > 2 && !frame(w[2], t)) return false;
    const Matrix3 tm = n->GetNodeTM(t);
    auto row = [](const Point3& p) {
      return "[" + FormatFloat(p.x) + "," + FormatFloat(p.y) + "," + FormatFloat(p.z) + "]";
    };
    Print(std::string(n->GetName()) + " at " + row(tm.GetTrans()) + " axes " + row(tm.GetRow(0)) + " " +
          row(tm.GetRow(1)) + " " + row(tm.GetRow(2)));
    return true;
  }
  if (cmd == "hide" || cmd == "unhide" || cmd == "delete" || cmd == "select") {
    if (!need(2, (cmd + " <node>").c_str())) return false;
    INode* n = node(w[1]);
    if (!n) return false;
    if (cmd == "hide") n->Hide(true);
    else if (cmd == "unhide") n->Hide(false);
    else if (cmd == "select") ip->SelectNode(n, 1);
    else {
      // The name is copied before DeleteNode, since the node may not outlive that call.
      std::string name = n->GetName();
      ip->DeleteNode(n);
      Print("deleted " + name);
    }
    return true;
  }
  if (cmd == "deselect") {
    ip->ClearNodeSelection();
    return true;
  }
  if (cmd == "bind") {
    // The host's "bind to space warp": the warp's binding modifier goes on
    // top of the node's space-warp stack (made when the node has none).
    if (!need(3, "bind <node> <space warp node>")) return false;
    INode* n = node(w[1]);
    INode* warpNode = node(w[2]);
    if (!n || !warpNode) return false;
    Object* warpObj = warpNode->GetObjectRef() ? warpNode->GetObjectRef()->FindBaseObject() : nullptr;
    auto* warp = dynamic_cast<WSMObject*>(warpObj);
    if (!warp) return Fail(std::string(warpNode->GetName()) + " is not a space warp");
    Object* obj = n->GetObjectRef();
    if (!obj) return Fail(std::string(n->GetName()) + " has no object");
    Modifier* mod = warp->CreateWSMMod(warpNode);
    if (!mod) return Fail(std::string(warpNode->GetName()) + " binds nothing");
    // The class id check is what allows the static cast. A node already bound this way gets one
    // more modifier on its existing space-warp derived object. Otherwise the node's object is
    // wrapped in a new one, which becomes the node's object.
    auto* derived = obj->ClassID() == WSMDerivObjClassID() ? static_cast<IDerivedObject*>(obj) : nullptr;
    if (!derived) {
      derived = CreateWSDerivedObject(obj);
      n->SetObjectRef(derived);
    }
    derived->AddModifier(mod);
    Print(std::string("bound ") + n->GetName() + " to " + warpNode->GetName());
    return true;
  }
  // A range with its start equal to its end is allowed; only an end before the start fails. Frames
  // are converted with the current ticks per frame, so a script that changes both should run tpf
  // first.
  if (cmd == "range") {
    TimeValue a, b;
    if (!need(3, "range <start frame> <end frame>") || !frame(w[1], a) || !frame(w[2], b)) return false;
    if (b < a) return Fail("the range ends before it starts");
    ip->SetAnimRange(Interval(a, b));
    return true;
  }
  // Ticks per frame must divide the ticks in a second, so that a second is a whole number of
  // frames: 160 gives 30 frames a second, while 7 is refused.
  if (cmd == "tpf") {
    int v = 0;
    if (!need(2, "tpf <ticks per frame>")) return false;
    if (!ParseInt(w[1], v) || v <= 0 || TIME_TICKSPERSEC % v != 0)
      return Fail("ticks per frame must divide 4800");
    ip->SetTicksPerFrame(v);
    return true;
  }
  // Redraws unless the second word is noredraw; any other second word still redraws.
  if (cmd == "time") {
    TimeValue t;
    if (!need(2, "time <frame> [noredraw]") || !frame(w[1], t)) return false;
    ip->SetTime(t, !(w.size() > 2 && Lower(w[2]) == "noredraw"));
    return true;
  }
  if (cmd == "play") {
    ip->StartAnimPlayback(0);
    return true;
  }
  // Any word other than on, in any case, turns animate mode off.
  if (cmd == "animate") {
    if (!need(2, "animate on|off")) return false;
    ip->SetAnimateMode(Lower(w[1]) == "on");
    return true;
  }
  // Two numbers run an action by table and command id; anything else, a single number included, is
  // taken as an action name.
  if (cmd == "action") {
    if (!need(2, "action <table id> <command id> | action <name>")) return false;
    int table = 0, id = 0;
    bool ok = w.size() > 2 && ParseInt(w[1], table) && ParseInt(w[2], id)
                  ? ip->RunAction(table, id)
                  : ip->RunActionByName(w[1]);
    if (ok) return true;
    // An action given by id gets no suggestions.
    if (w.size() > 2) return Fail("no action " + w[1] + " " + w[2]);
    // A name half remembered: the actions that share a word with it.
    auto words = [](const std::string& text) {
      std::vector<std::string> out;
      std::string word;
      // The loop runs one step past the end so the last word is flushed. Only runs of four or more
      // letters and digits are kept, lowercased: "Zoom Extents All" gives zoom and extents, since
      // All is too short.
      for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (std::isalnum(static_cast<unsigned char>(c))) {
          word += char(std::tolower(static_cast<unsigned char>(c)));
        } else {
          if (word.size() >= 4) out.push_back(word);
          word.clear();
        }
      }
      return out;
    };
    const std::vector<std::string> typed = words(w[1]);
    std::string like;
    // Each action name that shares a kept word is listed once, in the order ActionNames returns
    // them.
    for (const std::string& name : ip->ActionNames()) {
      const std::vector<std::string> its = words(name);
      const bool shares = std::any_of(typed.begin(), typed.end(),
                                      [&](const std::string& t) { return std::count(its.begin(), its.end(), t) > 0; });
      if (shares && like.find("\"" + name + "\"") == std::string::npos) like += (like.empty() ? "" : ", ") + ("\"" + name + "\"");
    }
    return Fail("no action " + w[1] + (like.empty() ? "" : "; actions with a word of it: " + like));
  }
  // Queues one answer per word, in order, for message boxes shown later. A negative number or an
  // unknown word fails the command, but the answers queued before it stay queued.
  if (cmd == "answer") {
    if (!need(2, "answer <OK|Cancel|Yes|No|Abort|Retry|Ignore|number>...")) return false;
    for (size_t i = 1; i < w.size(); ++i) {
      int a = AnswerCode(w[i]);
      if (a < 0) return Fail("not a message box answer: " + w[i]);
      vorel::host::QueueMessageBoxAnswer(a);
    }
    return true;
  }
  // Any bad word gets the same usage message; a non-negative poll count is handed to
  // PressEscapeAtPoll.
  if (cmd == "escape") {
    int n = 0;
    if (!need(2, "escape <poll>") || !ParseInt(w[1], n) || n < 0) return Fail("usage: escape <poll>");
    vorel::host::PressEscapeAtPoll(n);
    return true;
  }
  if (cmd == "mkdir") {
    if (!need(2, "mkdir <folder>")) return false;
    if (!vorel::host::MakeDirectories(w[1])) return Fail("cannot make folder " + w[1]);
    return true;
  }
  // Holds when both folders list the same entries for the pattern, keeping only those FileExists
  // accepts, and each pair matches byte for byte. Names found only in the second folder are
  // reported first. The first name that is only in the first folder, or that differs, comes after.
  // The printed count is that of the first folder.
  if (cmd == "compare") {
    if (!need(3, "compare <folder> <folder> [<pattern>]")) return false;
    const std::string pattern = w.size() > 3 ? w[3] : "*";
    auto plainFiles = [&](const std::string& folder) {
      std::vector<std::string> names;
      for (const std::string& n : vorel::host::ListFiles(folder, pattern))
        if (vorel::host::FileExists(folder + "/" + n)) names.push_back(n);
      return names;
    };
    // Paths are normalised before they are tested and read, but messages name the folders as
    // typed.
    const std::string a = vorel::host::NormalizePath(w[1]), b = vorel::host::NormalizePath(w[2]);
    if (!vorel::host::DirectoryExists(a) || !vorel::host::DirectoryExists(b))
      return Fail("no folder " + (vorel::host::DirectoryExists(a) ? w[2] : w[1]));
    const std::vector<std::string> left = plainFiles(a), right = plainFiles(b);
    for (const std::string& n : right)
      if (std::find(left.begin(), left.end(), n) == left.end()) return Fail(n + " is only in " + w[2]);
    for (const std::string& n : left) {
      if (std::find(right.begin(), right.end(), n) == right.end()) return Fail(n + " is only in " + w[1]);
      if (!SameBytes(a + "/" + n, b + "/" + n)) return Fail(n + " differs");
    }
    Print(std::to_string(left.size()) + " files the same in " + w[1] + " and " + w[2]);
    return true;
  }
  if (cmd == "remove") {
    if (!need(2, "remove <file>")) return false;
    if (!vorel::host::FileExists(w[1]) || std::remove(vorel::host::NormalizePath(w[1]).c_str()) != 0)
      return Fail("cannot remove " + w[1]);
    return true;
  }
  if (cmd == "image") {
    if (!need(2, "image <file.bmp>")) return false;
    vorel::host::BmpInfo bmp;
    std::string why;
    if (!vorel::host::ReadBmpInfo(w[1], bmp, why)) return Fail(w[1] + ": " + why);
    Print("image " + w[1] + ": " + std::to_string(bmp.width) + " x " + std::to_string(bmp.height) + ", " +
          std::to_string(bmp.bitsPerPixel) + " bits, grey " + std::to_string(bmp.darkest) + " to " +
          std::to_string(bmp.brightest) + (bmp.litPixels > 0 ? ", lit" : ", black"));
    return true;
  }
  // Lists only entries FileExists accepts, in the order ListFiles gives them; the pattern defaults
  // to *.
  if (cmd == "files") {
    // One line, so that an expectation can say exactly what a folder holds.
    if (!need(2, "files <folder> [<pattern>]")) return false;
    if (!vorel::host::DirectoryExists(w[1])) return Fail("no folder " + w[1]);
    std::vector<std::string> names;
    for (const std::string& n : vorel::host::ListFiles(w[1], w.size() > 2 ? w[2] : "*"))
      if (vorel::host::FileExists(w[1] + "/" + n)) names.push_back(n);
    std::string s = std::to_string(names.size()) + " file(s):";
    for (const std::string& n : names) s += " " + n;
    Print(s);
    return true;
  }
  if (cmd == "framecheck") {
    // Solved frames differ from run to run (emission is seeded by the
    // clock): a script states the limits every frame must keep.
    const char* usage =
        "framecheck <folder> <first> <last> [scale=<s>] [inside=<x0,y0,z0,x1,y1,z1>] [speed<=<v>] "
        "[parked<=<n>] [count>=<n>] [outside=<node>] [moved<=<v>[,<percent>]] [reach=<x0,y0,z0,x1,y1,z1>] "
        "[lowest<=<z>] [falling] [wallmotion<=<k> band=<w> fps=<f>] [meanspeed<=<v>] "
        "[share=<x0,y0,z0,x1,y1,z1> share>=<p> share<=<p>] [away=<x,y,z,r>] [wallrms<=<v> band=<w> fps=<f>]";
    // first and last are whole, non-negative frame numbers, and last may not come before first.
    int first = 0, last = 0;
    if (!need(4, usage)) return false;
    if (!ParseInt(w[2], first) || !ParseInt(w[3], last) || first < 0 || last < first)
      return Fail("not a frame range: " + w[2] + " " + w[3]);
    FrameCheckLimits limits;
    for (size_t k = 4; k < w.size(); ++k) {
      // Each limit word is lowercased and split at its first '=', so the comparison sign stays in
      // the key. speed<=2.5 gives key speed< and value 2.5, count>=10 gives count> and 10, and
      // falling has no value.
      const std::string c = Lower(w[k]);
      const size_t eq = c.find('=');
      const std::string key = eq == std::string::npos ? c : c.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : c.substr(eq + 1);
      bool ok = false;
      // A box x0,y0,z0,x1,y1,z1 into lo and hi.
      auto box = [&](float* lo, float* hi) {
        std::vector<float> v;
        std::stringstream in(value);
        float x = 0;
        for (std::string part; std::getline(in, part, ',');) {
          if (!ParseFloat(part, x)) break;
          v.push_back(x);
        }
        // A box needs exactly six numbers, with no low corner above the high one. Reading stops at
        // the first part that is not a number, so 0,0,0,1,x,1 gives five numbers and fails. lo and
        // hi are written only for a whole box.
        const bool whole = v.size() == 6 && v[0] <= v[3] && v[1] <= v[4] && v[2] <= v[5];
        for (int a = 0; a < 3 && whole; ++a) {
          lo[a] = v[size_t(a)];
          hi[a] = v[size_t(a) + 3];
        }
        return whole;
      };
      if (key == "scale") {
        ok = ParseFloat(value, limits.scale) && limits.scale > 0.0f;
      } else if (key == "inside") {
        // The flag field records that the limit was given, and ok takes the same value.
        ok = limits.box = box(limits.lo, limits.hi);
      } else if (key == "reach") {
        ok = limits.reach = box(limits.reachLo, limits.reachHi);
      } else if (key == "away") {
        // away=x,y,z,r needs four numbers and a non-negative radius; the loop ends at the first
        // part that is not a number.
        std::vector<float> v;
        std::stringstream in(value);
        float x = 0;
        for (std::string part; std::getline(in, part, ',') && ParseFloat(part, x);) v.push_back(x);
        ok = limits.away = v.size() == 4 && v[3] >= 0.0f;
        for (int a = 0; a < 3 && ok; ++a) limits.awayAt[a] = v[size_t(a)];
        if (ok) limits.awayRadius = v[3];
      } else if (key == "share") {
        ok = limits.share = box(limits.shareLo, limits.shareHi);
      } else if (key == "share>") {
        ok = ParseFloat(value, limits.minShare);
      } else if (key == "share<") {
        ok = ParseFloat(value, limits.maxShare);
      } else if (key == "meanspeed<") {
        ok = ParseFloat(value, limits.maxMeanSpeed) && limits.maxMeanSpeed >= 0.0f;
      } else if (key == "lowest<") {
        ok = limits.lowest = ParseFloat(value, limits.lowestZ);
      } else if (key == "falling") {
        ok = limits.falling = value.empty();
      } else if (key == "wallmotion<") {
        ok = ParseFloat(value, limits.wallMotion) && limits.wallMotion >= 0.0f;
      } else if (key == "wallrms<") {
        ok = ParseFloat(value, limits.wallRms) && limits.wallRms >= 0.0f;
      } else if (key == "band") {
        ok = ParseFloat(value, limits.band) && limits.band >= 0.0f;
      } else if (key == "fps") {
        ok = ParseFloat(value, limits.fps) && limits.fps > 0.0f;
      } else if (key == "speed<") {
        ok = ParseFloat(value, limits.maxSpeed) && limits.maxSpeed >= 0.0f;
      } else if (key == "parked<") {
        ok = ParseInt(value, limits.maxParked) && limits.maxParked >= 0;
      } else if (key == "count>") {
        ok = ParseInt(value, limits.minCount);
      } else if (key == "moved<") {
        // moved<=v, or moved<=v,p, where the optional percent must lie above 0 and at most 100.
        // framesPerSecond comes from the current ticks per frame: 4800 / 160 gives 30.
        const size_t comma = value.find(',');
        ok = ParseFloat(value.substr(0, comma), limits.maxMotion) && limits.maxMotion >= 0.0f;
        if (ok && comma != std::string::npos)
          ok = ParseFloat(value.substr(comma + 1), limits.motionShare) && limits.motionShare > 0.0f &&
               limits.motionShare <= 100.0f;
        limits.framesPerSecond = float(TIME_TICKSPERSEC) / float(ip->GetTicksPerFrame());
      } else if (key == "outside") {
        // Cache frame f is host frame f: the node's object box where its
        // transform puts it then (a moving collider's inside).
        INode* n = ip->GetINodeByName(w[k].substr(eq + 1).c_str());
        ok = n != nullptr;
        if (ok) {
          limits.clearName = n->GetName();
          const TimeValue tpf = ip->GetTicksPerFrame();
          limits.keepClear = [n, tpf](int f, const float p[3]) {
            // A cache frame f maps to tick f times the ticks per frame captured when the limit was
            // parsed. The point is taken into the node's object space. A missing object or an
            // empty box counts as not inside.
            const TimeValue t = TimeValue(f) * tpf;
            Object* o = n->EvalWorldState(t).obj;
            if (!o) return false;
            Box3 b;
            o->GetDeformBBox(t, b);
            if (b.IsEmpty()) return false;
            const Point3 q = Point3(p[0], p[1], p[2]) * n->GetObjectTM(t).Inverse();
            // Strictly inside: a particle resting on a face is not in.
            const float e = 1e-4f;
            return q.x > b.pmin.x + e && q.y > b.pmin.y + e && q.z > b.pmin.z + e && q.x < b.pmax.x - e &&
                   q.y < b.pmax.y - e && q.z < b.pmax.z - e;
          };
        }
      }
      // An unknown key, or a value its key rejects, fails the whole command before any frame is
      // read.
      if (!ok) return Fail("not a limit: " + w[k] + " (" + usage + ")");
    }
    // A share bound counts as given when the lower bound is above 0 or the upper bound below 100.
    // The wall limits count as given when they are not negative.
    if ((limits.minShare > 0.0f || limits.maxShare < 100.0f) && !limits.share)
      return Fail(std::string("share>= and share<= need the share's box (share=) (") + usage + ")");
    if ((limits.wallMotion >= 0.0f || limits.wallRms >= 0.0f) && !limits.box)
      return Fail(std::string("wallmotion and wallrms need the box of its walls (inside=) (") + usage + ")");
    FrameCheckSummary sum;
    std::string why;
    // The summary line is printed whether or not the limits held, with extra parts only for limits
    // that were given. Each part is appended at the end of text, within its 300 characters.
    const bool held = CheckParticleFrames(w[1], first, last, limits, sum, why);
    char text[300];
    std::snprintf(text, sizeof text, "framecheck %d..%d: %d frame(s), up to %d particle(s), %d parked, fastest %.4g",
                  first, last, sum.frames, sum.mostParticles, sum.mostParked, double(sum.fastest));
    if (limits.maxMotion >= 0.0f)
      std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), ", moving at most %.4g",
                    double(sum.fastestMotion));
    if (limits.maxMeanSpeed >= 0.0f)
      std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), ", mean speed at most %.4g",
                    double(sum.fastestMean));
    if (limits.share)
      std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), ", %.3g%% in the share box",
                    double(sum.share));
    Print(text);
    // The velocity line follows only when a wall limit was given and wall samples exist, and then
    // only when everything held or the failure reason starts with velocity.
    if ((limits.wallMotion >= 0.0f || limits.wallRms >= 0.0f) && sum.wallSamples &&
        (held || why.rfind("velocity", 0) == 0)) {
      std::snprintf(text, sizeof text, "framecheck velocity against motion: rms %.3g at the walls, %.3g farther in",
                    sum.wallRms, sum.innerRms);
      Print(text);
    }
    return held ? true : Fail(why);
  }
  // On failure the host's last file error is the whole message; after a load, any notes the host
  // kept are printed as well.
  if (cmd == "save" || cmd == "load") {
    if (!need(2, (cmd + " <file>").c_str())) return false;
    bool ok = cmd == "save" ? ip->SaveToFile(w[1]) : ip->LoadFromFile(w[1]);
    if (!ok) return Fail(ip->LastFileError());
    Print((cmd == "save" ? "saved " : "loaded ") + w[1]);
    if (cmd == "load")
      for (const std::string& note : ip->LastFileNotes()) Print(note);
    return true;
  }
  if (cmd == "reset") {
    ip->ResetScene();
    return true;
  }
  if (cmd == "undo") {
    if (!theHold.Undo()) return Fail("nothing to undo");
    return true;
  }
  if (cmd == "export") {
    TimeValue t;
    if (!need(4, "export <node> <frame> <file.obj>") || !frame(w[2], t)) return false;
    INode* n = node(w[1]);
    if (!n) return false;
    int v = 0, f = 0;
    if (!ExportNodeObj(n, t, w[3], v, f)) return Fail("cannot write the mesh of " + std::string(n->GetName()) + " to " + w[3]);
    // emptyMeshNote_, when set, is asked only about a mesh written with no faces, and its text is
    // appended in parentheses.
    const std::string why = f == 0 && emptyMeshNote_ ? emptyMeshNote_(n, t) : "";
    Print("wrote " + w[3] + ": " + std::to_string(v) + " vertices, " + std::to_string(f) + " faces" +
          (why.empty() ? "" : " (" + why + ")"));
    return true;
  }
  if (cmd == "force") {
    // The force a space warp's field gives a particle at a point (the
    // particle's velocity and index optional), at the current time.
    if (!need(5, "force <warp node> <x> <y> <z> [<vx> <vy> <vz>] [<index>]")) return false;
    INode* warpNode = node(w[1]);
    if (!warpNode) return false;
    Object* warpObj = warpNode->GetObjectRef() ? warpNode->GetObjectRef()->FindBaseObject() : nullptr;
    auto* warp = dynamic_cast<WSMObject*>(warpObj);
    if (!warp) return Fail(std::string(warpNode->GetName()) + " is not a space warp");
    float v[6] = {0, 0, 0, 0, 0, 0};
    // The words after the node, up to six, fill position and then velocity. Missing velocity words
    // stay 0, and words after the index are ignored.
    for (size_t k = 2; k < w.size() && k < 8; ++k)
      if (!ParseFloat(w[k], v[k - 2])) return Fail("not a number: " + w[k]);
    int index = 0;  // a particle index is a whole number, never a float cast down
    if (w.size() > 8 && (!ParseInt(w[8], index) || index < 0)) return Fail("not a particle index: " + w[8]);
    // The field is asked for its force at the current time and deleted once the force has been
    // read.
    ForceField* field = warp->GetForceField(warpNode);
    if (!field) return Fail(std::string(warpNode->GetName()) + " has no force field");
    Point3 f = field->Force(ip->GetTime(), Point3(v[0], v[1], v[2]), Point3(v[3], v[4], v[5]), index);
    field->DeleteThis();
    char text[160];
    std::snprintf(text, sizeof text, "force %s = %.4g %.4g %.4g", warpNode->GetName(), double(f.x), double(f.y),
                  double(f.z));
    Print(text);
    return true;
  }
  // Renders every frame from start to end, one frame's ticks apart; the printed number is whatever
  // RenderFrames returns.
  if (cmd == "render") {
    TimeValue a, b;
    if (!need(3, "render <start frame> <end frame>") || !frame(w[1], a) || !frame(w[2], b)) return false;
    int meshes = ip->RenderFrames(a, b, ip->GetTicksPerFrame());
    Print("rendered " + std::to_string(meshes) + " mesh(es)");
    return true;
  }
  if (cmd == "classes") {
    // Every registered class: class name, internal name, super class, id,
    // category and whether the create panel offers it.
    ClassDirectory& dir = ClassDirectory::Get();
    for (int i = 0; i < dir.Count(); ++i) {
      ClassDesc* cd = dir[i];
      if (!cd) continue;
      Class_ID id = cd->ClassID();
      const char* cn = cd->ClassName();
      const char* in = cd->InternalName();
      const char* cat = cd->Category();
      char ids[64];
      // Prints the super class id in hex, then the two class id parts as eight-digit hex. A
      // missing class name or category prints as empty, and a missing internal name as -.
      std::snprintf(ids, sizeof ids, "0x%X 0x%08X:0x%08X", unsigned(cd->SuperClassID()), id.PartA(),
                    id.PartB());
      Print(std::string("class \"") + (cn ? cn : "") + "\" (" + (in ? in : "-") + ") " + ids +
            " \"" + (cat ? cat : "") + "\"" + (cd->IsPublic() ? " public" : ""));
    }
    return true;
  }
  if (cmd == "attrib") {
    // The host's "add custom attribute": an attribute of a class (by name or
    // id) appended to the node's base object in one undo step.
    if (!need(3, "attrib <node> <class>")) return false;
    INode* n = node(w[1]);
    if (!n) return false;
    ClassDesc* cd = ClassDirectory::Get().FindClassByName(w[2]);
    if (!cd) {
      unsigned a = 0, b = 0;
      if (std::sscanf(w[2].c_str(), "%x:%x", &a, &b) == 2) cd = ClassDirectory::Get().FindClass(Class_ID(a, b));
    }
    if (!cd || cd->SuperClassID() != CUST_ATTRIB_CLASS_ID) return Fail("no attribute class named \"" + w[2] + "\"");
    Object* base = n->GetObjectRef() ? n->GetObjectRef()->FindBaseObject() : nullptr;
    if (!base) return Fail(std::string(n->GetName()) + " has no object");
    auto* ca = dynamic_cast<CustAttrib*>(cd->Create(false));
    if (!ca) return Fail(std::string(cd->ClassName()) + " made no attribute");
    // The container is allocated and the attribute appended between Begin and Accept, so a single
    // undo reverts both steps.
    theHold.Begin();
    base->AllocCustAttribContainer();
    base->GetCustAttribContainer()->AppendCustAttrib(ca);
    theHold.Accept("Add Custom Attribute");
    Print(std::string("added ") + cd->ClassName() + " to " + n->GetName());
    return true;
  }
  if (cmd == "particles") {
    if (!need(3, "particles <node> <frame> [<x,y,z[,age[,life[,scale[,born]]]]>...]")) return false;
    INode* n = node(w[1]);
    TimeValue t;
    if (!n || !frame(w[2], t)) return false;
    std::vector<ScriptedParticle> parts;
    // Every particle word is parsed before the node's object is touched, so one bad word leaves
    // the system unchanged. For example, 0,0,5,2 is a particle at (0,0,5), two frames old, whose
    // born value is 0 when it is the first word.
    for (size_t i = 3; i < w.size(); ++i) {
      ScriptedParticle p;
      if (!ParseParticle(w[i], ip->GetTicksPerFrame(), int(i - 3), p)) return Fail("not a particle: " + w[i]);
      parts.push_back(p);
    }
    // count is taken before parts is moved into the object.
    const size_t count = parts.size();
    Object* o = n->GetObjectRef();
    if (auto* sp = dynamic_cast<ScriptedParticleObject*>(o)) sp->SetParticlesAt(t, std::move(parts));
    else if (auto* ev = dynamic_cast<ParticleEventObject*>(o)) ev->SetParticlesAt(t, std::move(parts));
    else return Fail(std::string(n->GetName()) + " is no scripted particle system or event");
    Print(std::string(n->GetName()) + ": " + std::to_string(count) + " particle(s) from frame " + w[2]);
    return true;
  }
  if (cmd == "centroid") {
    // Where a particle system's living particles are at a frame. Solved
    // particles differ from run to run (emission is seeded by the clock), so
    // a script states what must hold ("x>10", "count>=50") instead of
    // matching the printed numbers.
    if (!need(3, "centroid <node> <frame> [<x|y|z|count><op><value>]...")) return false;
    INode* n = node(w[1]);
    TimeValue t;
    if (!n || !frame(w[2], t)) return false;
    Object* o = n->EvalWorldState(t).obj;
    auto* ps = o ? static_cast<ParticleObject*>(o->GetInterface(I_PARTICLEOBJ)) : nullptr;
    if (!ps) return Fail(std::string(n->GetName()) + " is no particle system");
    ps->UpdateParticles(t, n);
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int i = 0; i < ps->NumParticles(); ++i) {
      // A negative age marks a particle that is not alive at t.
      if (ps->ParticleAge(t, i) < 0) continue;
      const Point3 p = ps->ParticlePosition(t, i);
      sum[0] += p.x;
      sum[1] += p.y;
      sum[2] += p.z;
      ++count;
    }
    // value holds the centre's x, y and z, then the count. With no particle the centre stays at 0,
    // 0, 0 in the printed line.
    double value[4] = {0, 0, 0, double(count)};
    for (int k = 0; k < 3 && count > 0; ++k) value[k] = sum[k] / count;
    char text[200];
    std::snprintf(text, sizeof text, "centroid %s %s: %d particle(s) at %.4g %.4g %.4g", n->GetName(),
                  w[2].c_str(), count, value[0], value[1], value[2]);
    Print(text);
    for (size_t k = 3; k < w.size(); ++k) {
      const std::string c = Lower(w[k]);
      // Each condition is subject, operator, number, split at the first < or >: count>=50 gives
      // subject count, operator >= and limit 50. The subject must match the text before the
      // operator exactly.
      const size_t at = c.find_first_of("<>");
      static const char* const kWhat[4] = {"x", "y", "z", "count"};
      int what = -1;
      for (int q = 0; q < 4 && at != std::string::npos; ++q)
        if (c.compare(0, at, kWhat[q]) == 0) what = q;
      const bool orEqual = at != std::string::npos && at + 1 < c.size() && c[at + 1] == '=';
      const std::string op = at == std::string::npos ? "" : c.substr(at, orEqual ? 2 : 1);
      float limit = 0;
      if (what < 0 || !ParseFloat(c.substr(at + op.size()), limit))
        return Fail("not a condition: " + w[k] + " (x, y, z or count, then <, <=, > or >=, then a number)");
      // With no particle there is no centre: only the count can be asked.
      const double v = value[what];
      // With no particle, x, y and z conditions fail whatever the operator, while count compares 0
      // as usual: count<1 holds for an empty system.
      const bool holds = (what < 3 && count == 0) ? false
                         : op == "<"              ? v < limit
                         : op == "<="             ? v <= limit
                         : op == ">"              ? v > limit
                                                  : v >= limit;
      if (!holds) {
        char why[200];
        std::snprintf(why, sizeof why, "%s at frame %s: %s = %.4g, not %s %g", n->GetName(), w[2].c_str(),
                      kWhat[what], v, op.c_str(), double(limit));
        return Fail(why);
      }
    }
    return true;
  }
  if (cmd == "spline") {
    // An editable spline of closed outlines with straight edges: each outline
    // is its corner points, "x,y" words, the outlines parted by "|".
    if (!need(5, "spline <node name> <x,y> <x,y> <x,y>... [| <x,y>...]...")) return false;
    auto* obj = new SplineShape();
    Spline3D* spline = nullptr;
    // A "|" ends the current outline and the next point starts a new one, so repeated bars add
    // nothing.
    for (size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "|") {
        spline = nullptr;
        continue;
      }
      float x = 0, y = 0;
      const size_t comma = w[i].find(',');
      if (comma == std::string::npos || !ParseFloat(w[i].substr(0, comma), x) ||
          !ParseFloat(w[i].substr(comma + 1), y)) {
        delete obj;
        return Fail("not a point: " + w[i]);
      }
      if (!spline) {
        spline = obj->shape.NewSpline();
        spline->SetClosed(true);
      }
      // Each point becomes a corner knot at z 0 with both handles on the point itself, which gives
      // straight edges.
      spline->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_LINE, Point3(x, y, 0.0f), Point3(x, y, 0.0f), Point3(x, y, 0.0f)));
    }
    // Every outline must hold three knots before the shape becomes a node; on any failure the
    // shape, not yet placed in the scene, is deleted.
    for (int k = 0; k < obj->shape.SplineCount(); ++k) {
      if (obj->shape.GetSpline(k)->KnotCount() < 3) {
        delete obj;
        return Fail("an outline needs at least 3 points");
      }
      obj->shape.GetSpline(k)->ComputeBezPoints();
    }
    INode* made = ip->CreateObjectNode(obj, w[1].c_str());
    Print(std::string("created ") + made->GetName() + " (" + std::to_string(obj->shape.SplineCount()) +
          " outline(s))");
    return true;
  }
  if (cmd == "inshape") {
    // Whether every living particle lies inside a shape's outlines (taken as
    // straight edges between knots) seen along the shape's own z axis: odd
    // winding parity over all outlines, so a hole's inside is outside.
    // Particles within <tol> of an edge count as inside either way.
    if (!need(4, "inshape <particle node> <frame> <shape node> [<tol>]")) return false;
    INode* n = node(w[1]);
    INode* shapeNode = node(w[3]);
    TimeValue t;
    if (!n || !shapeNode || !frame(w[2], t)) return false;
    float tol = 0;
    if (w.size() > 4 && (!ParseFloat(w[4], tol) || tol < 0)) return Fail("not a tolerance: " + w[4]);
    auto* shapeObj = dynamic_cast<SplineShape*>(shapeNode->GetObjectRef());
    if (!shapeObj) return Fail(std::string(shapeNode->GetName()) + " is no editable spline");
    Object* o = n->EvalWorldState(t).obj;
    auto* ps = o ? static_cast<ParticleObject*>(o->GetInterface(I_PARTICLEOBJ)) : nullptr;
    if (!ps) return Fail(std::string(n->GetName()) + " is no particle system");
    ps->UpdateParticles(t, n);
    // Particles are taken into the shape's object space, where only x and y are used.
    const Matrix3 toShape = Inverse(shapeNode->GetObjectTM(t));
    std::vector<std::vector<Point3>> rings;
    for (int k = 0; k < shapeObj->shape.SplineCount(); ++k) {
      const Spline3D* sp = shapeObj->shape.GetSpline(k);
      std::vector<Point3> ring;
      for (int q = 0; q < sp->KnotCount(); ++q) ring.push_back(sp->GetKnotPoint(q));
      // Each ring repeats its first knot at the end, so the edge loop also covers the closing
      // edge.
      ring.push_back(ring.front());
      rings.push_back(ring);
    }
    int count = 0, outside = 0;
    double worst = 0;
    Point3 worstAt;
    for (int i = 0; i < ps->NumParticles(); ++i) {
      if (ps->ParticleAge(t, i) < 0) continue;
      ++count;
      const Point3 p = ps->ParticlePosition(t, i) * toShape;
      int winding = 0;
      double nearest = 1e300;
      for (const auto& ring : rings)
        for (size_t k = 0; k + 1 < ring.size(); ++k) {
          const double ax = ring[k].x, ay = ring[k].y, bx = ring[k + 1].x, by = ring[k + 1].y;
          // side is the sign of the cross product, positive when p lies left of a to b. An upward
          // edge with p on its left adds one; a downward edge with p on its right takes one away.
          // For the square (0,0),(10,0),(10,10),(0,10) and the point (5,5), only the right edge
          // counts, so winding is 1 and the point is inside.
          const double side = (bx - ax) * (p.y - ay) - (p.x - ax) * (by - ay);
          if (ay <= p.y) {
            if (by > p.y && side > 0) ++winding;
          } else if (by <= p.y && side < 0) {
            --winding;
          }
          // u is the point's projection onto the edge, clamped to 0..1, so the distance is to the
          // segment rather than the whole line. A zero-length edge uses its start point.
          const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
          double u = len2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / len2 : 0.0;
          u = std::min(1.0, std::max(0.0, u));
          nearest = std::min(nearest, std::hypot(p.x - ax - u * dx, p.y - ay - u * dy));
        }
      // A particle that is inside, or within tol of an edge, is skipped. Otherwise it counts as
      // outside, and the farthest such particle is kept for the message.
      if (winding % 2 != 0 || nearest <= tol) continue;
      ++outside;
      if (nearest > worst) {
        worst = nearest;
        worstAt = p;
      }
    }
    char text[300];
    std::snprintf(text, sizeof text, "inshape %s %s: %d particle(s), %d outside %s", n->GetName(), w[2].c_str(),
                  count, outside, shapeNode->GetName());
    if (outside > 0)
      std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), " (up to %.4g, at %.4g %.4g)", worst,
                    double(worstAt.x), double(worstAt.y));
    Print(text);
    if (outside > 0) return Fail(std::to_string(outside) + " particle(s) outside the shape");
    return true;
  }
  // Only a node whose object is a scripted event system can take an event; the new event node is
  // named by the third word.
  if (cmd == "pfevent") {
    if (!need(3, "pfevent <event system node> <event node name>")) return false;
    INode* n = node(w[1]);
    if (!n) return false;
    auto* sys = dynamic_cast<EventParticleSystem*>(n->GetObjectRef());
    if (!sys) return Fail(std::string(n->GetName()) + " is no scripted event system");
    INode* e = sys->AddEvent(w[2].c_str());
    Print(std::string("created ") + e->GetName() + " (event of " + n->GetName() + ")");
    return true;
  }
  if (cmd == "call") {
    if (!need(4, "call <node> <interface> <function> [<argument>...]")) return false;
    INode* n = node(w[1]);
    if (!n) return false;
    Object* o = n->GetObjectRef() ? n->GetObjectRef()->FindBaseObject() : nullptr;
    ClassDesc2* cd = o ? FindClassDesc2(o) : nullptr;
    FPInterface* fi = nullptr;
    // The interface is found by internal name, ignoring case, among those of the object's class
    // descriptor. A mixin interface is fetched from the object itself; any other kind is the
    // descriptor itself.
    for (int i = 0; cd && i < cd->NumInterfaces() && !fi; ++i) {
      FPInterfaceDesc* d = cd->GetInterfaceAt(i) ? cd->GetInterfaceAt(i)->GetDesc() : nullptr;
      if (d && EqualNoCase(d->internal_name, w[2]))
        fi = (d->flags & FP_MIXIN) ? GetFPInterface(o, d->ID) : d;
    }
    if (!fi) return Fail(std::string(n->GetName()) + " has no interface \"" + w[2] + "\"");
    const FPFunctionDef* f = fi->GetDesc()->FindFunction(w[3]);
    if (!f) return Fail(w[2] + " has no function \"" + w[3] + "\"");
    // The number of arguments must match the function's parameter count exactly.
    if (w.size() - 4 != f->params.size())
      return Fail(w[2] + "." + f->internal_name + " takes " + std::to_string(f->params.size()) + " argument(s)");
    FPParams params;
    for (size_t i = 0; i < f->params.size(); ++i) {
      const std::string& a = w[4 + i];
      FPValue v;
      // Each word is converted by its declared parameter type, and that exact type is stored back
      // into the value, so world and angle floats, and bools, keep their own tag.
      switch (f->params[i].type) {
        case TYPE_INODE: {
          INode* target = Lower(a) == "undefined" ? nullptr : node(a);
          if (!target && Lower(a) != "undefined") return false;
          v = FPValue(target);
          break;
        }
        case TYPE_FLOAT: case TYPE_WORLD: case TYPE_ANGLE: {
          float x = 0;
          if (!ParseFloat(a, x)) return Fail("not a number: " + a);
          v = FPValue(x);
          v.type = f->params[i].type;
          break;
        }
        case TYPE_INT: case TYPE_BOOL: {
          int x = 0;
          if (!ParseInt(a, x)) return Fail("not an integer: " + a);
          v = FPValue(x);
          v.type = f->params[i].type;
          break;
        }
        case TYPE_STRING: case TYPE_FILENAME:
          v = FPValue(a);
          v.type = f->params[i].type;
          break;
        default:
          return Fail("cannot pass an argument of " + f->internal_name + " from a script");
      }
      params.params.push_back(v);
    }
    FPValue result;
    // Invoked at the current time; any status other than FPS_OK fails with its number.
    FPStatus st = fi->Invoke(f->ID, ip->GetTime(), result, &params);
    if (st != FPS_OK) return Fail(w[2] + "." + f->internal_name + " failed (status " + std::to_string(st) + ")");
    Print("called " + w[2] + "." + f->internal_name);
    return true;
  }
  if (cmd == "matlib") {
    // A material library as a person keeps one: standard materials by name.
    if (!need(3, "matlib <file> <material name>...")) return false;
    MtlBaseLib lib;
    // Each name after the file becomes a new default material, in order, and the printed count is
    // the library's own count.
    for (size_t i = 2; i < w.size(); ++i) {
      Mtl* m = new Mtl();
      m->SetName(w[i]);
      lib.Add(m);
    }
    if (!ip->SaveMaterialLib(w[1].c_str(), &lib)) return Fail(ip->LastFileError());
    Print("material library " + w[1] + ": " + std::to_string(lib.Count()) + " material(s)");
    return true;
  }
  if (cmd == "material") {
    if (!need(2, "material <node>")) return false;
    INode* n = node(w[1]);
    if (!n) return false;
    Print(std::string(n->GetName()) + (n->GetMtl() ? " material: " + n->GetMtl()->GetName() : " has no material"));
    return true;
  }
  if (cmd == "nodes") {
    for (INode* n : ip->AllNodes()) {
      std::string cn = "-";
      if (n->GetObjectRef()) n->GetObjectRef()->GetClassName(cn);
      int depth = 0;
      // Depth counts ancestors below the scene root, so top-level nodes print flush left and each
      // level below indents two more spaces.
      for (INode* p = n->GetParentNode(); p && !p->IsRootNode(); p = p->GetParentNode()) ++depth;
      Print(std::string(size_t(2 * depth), ' ') + n->GetName() + " (" + cn + ")" +
            (n->IsHidden() ? " hidden" : "") + (n->Selected() ? " selected" : ""));
    }
    return true;
  }
  return Fail("unknown command \"" + w[0] + "\"");
}

namespace {
// Far beyond any command; a file without line ends (a binary picked by
// mistake) is refused at this length, never held whole.
constexpr size_t kMaxLine = size_t(1) << 20;

enum class LineRead { kLine, kEnd, kTooLong };

// The next line of `in`, without its end (nor a '\r' before it). A line
// longer than kMaxLine is read no further than that.
LineRead ReadScriptLine(std::istream& in, std::string& line) {
  line.clear();
  // Reading stops at a newline, at end of input, or once the line has grown past kMaxLine, which
  // leaves the rest of an overlong line in the stream. A last line with no newline still counts;
  // end of input right after a newline gives kEnd.
  int c;
  while ((c = in.get()) != EOF && c != '\n' && line.size() <= kMaxLine) line += char(c);
  if (c == EOF && line.empty()) return LineRead::kEnd;
  if (line.size() > kMaxLine) return LineRead::kTooLong;
  // Only one carriage return is dropped, so a file with CRLF ends reads the same as one with LF
  // ends.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return LineRead::kLine;
}

std::string TooLongText() { return "the line is longer than " + std::to_string(kMaxLine) + " characters"; }
}  // namespace

bool SceneScript::Run(std::istream& in, const std::string& sourceName) {
  std::string line;
  int no = 0;
  // Stops at the first overlong or failing line. Lines are counted from 1, blank lines included,
  // for the sourceName:line: prefix.
  for (LineRead r; (r = ReadScriptLine(in, line)) != LineRead::kEnd;) {
    ++no;
    if (r == LineRead::kTooLong) {
      error_ = sourceName + ":" + std::to_string(no) + ": " + TooLongText();
      return false;
    }
    if (!RunLine(line)) {
      error_ = sourceName + ":" + std::to_string(no) + ": " + error_;
      return false;
    }
  }
  return true;
}

int SceneScript::RunInteractive(std::istream& in, const std::string& sourceName,
                                const std::function<void(const std::string&)>& report) {
  std::string line;
  int no = 0, failed = 0;
  for (LineRead r; (r = ReadScriptLine(in, line)) != LineRead::kEnd;) {
    ++no;
    if (r == LineRead::kTooLong) {
      // The rest of that line is no command of its own.
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      error_ = TooLongText();
    } else if (RunLine(line)) {
      continue;
    }
    // Each failure is counted and reported with its location, and the run goes on; the return
    // value is the number of failed lines, 0 when every line succeeded.
    ++failed;
    error_ = sourceName + ":" + std::to_string(no) + ": " + error_;
    report(error_);
  }
  return failed;
}

}  // namespace vorel_sdk
