// vorel-paramdoc: writes the guide's parameter tables (docs/parameters.md)
// from the plug-ins' own parameter blocks, with the units and descriptions
// of a hand-written notes file merged in; `--check` fails where the written
// guide differs from what the blocks say now, or where a parameter has no note.
//   vorel-paramdoc [--plugins <folder>] --notes <file> (--write <file.md> | --check <file.md>)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/files.h"
#include "host/sdk/max.h"
#include "host/sdk/script.h"
#include "host/ui/ui.h"
#include "vorel_host/object_commands.h"

namespace {

// Printed on stdout for -h or --help, and on stderr after an unknown argument or when --notes is
// missing or not exactly one of --write and --check is given.
constexpr const char* kUsage =
    "usage: vorel-paramdoc [--plugins <folder>] --notes <file> (--write <file.md> | --check <file.md>)\n";

// Filled from a "<name> | <units> | <what it does>" line; Generate sets used when the class's
// blocks have a parameter of that name, and any note left unused is reported as an error.
struct ParamNote {
  std::string units, text;
  bool used = false;
};

// One class's section of the notes: the title, an opening paragraph, the
// label of the "made" column (empty: the class has none) and a note a row.
struct ClassNotes {
  // Compared as text with ClassKey, so each part needs the same eight zero-padded upper-case hex
  // digits.
  std::string id;  // "0xA:0xB" as vorel-host's `classes` prints it
  // The title heads the "## " section and begins the class's error messages; a non-empty made adds
  // a column of the scene object's values.
  std::string title, made;
  std::vector<std::string> text;
  std::map<std::string, ParamNote> params;
  bool used = false;
};

// Sections of the guide come out in the order of classes here, which is the order of the notes
// file.
struct Notes {
  std::vector<std::string> intro;     // lines before the first class
  std::vector<std::string> scene;     // script lines that make the "made" objects
  std::vector<ClassNotes> classes;
};

// Strips spaces, tabs and carriage returns from both ends, so notes with Windows line endings
// parse too; an all-blank string gives "".
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// rfind from position 0 can only match at the start, so this answers whether s begins with p.
bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Answers false with the reason (file:line) in err.
bool ReadNotes(const std::string& path, Notes& n, std::string& err) {
  std::ifstream in(path);
  if (!in) {
    err = "cannot read " + path;
    return false;
  }
  std::string line;
  int no = 0;
  ClassNotes* cur = nullptr;
  // The order of tests matters: "//" and "class "/"scene: " lines are taken anywhere, other lines
  // before the first class go verbatim into the intro, and after a class only title, made, text,
  // blank and parameter lines are accepted.
  while (std::getline(in, line)) {
    ++no;
    const std::string where = path + ":" + std::to_string(no) + ": ";
    if (StartsWith(line, "//")) continue;
    if (StartsWith(line, "class ")) {
      n.classes.push_back(ClassNotes{});
      cur = &n.classes.back();
      cur->id = Trim(line.substr(6));
    } else if (StartsWith(line, "scene: ")) {
      // Scene lines are collected whatever class is current, so they may stand anywhere in the
      // file.
      n.scene.push_back(line.substr(7));
    } else if (!cur) {
      // Blank lines here are kept too: the intro is copied into the guide line for line.
      n.intro.push_back(line);
    } else if (StartsWith(line, "title: ")) {
      cur->title = line.substr(7);
    } else if (StartsWith(line, "made: ")) {
      cur->made = line.substr(6);
    } else if (StartsWith(line, "text: ") || line == "text:") {
      // The six skipped characters include the space, so "text: x" adds "x" and a bare "text:"
      // adds an empty line.
      cur->text.push_back(line.size() > 6 ? line.substr(6) : "");
    } else if (Trim(line).empty()) {
      continue;
    } else {
      // The separators are " | " with spaces; text after a third one stays in the description, so
      // "a | m | b | c" gives units "m" and text "b | c".
      size_t a = line.find(" | ");
      size_t b = a == std::string::npos ? a : line.find(" | ", a + 3);
      if (b == std::string::npos) {
        err = where + "a parameter note is <name> | <units> | <what it does>";
        return false;
      }
      const std::string name = Trim(line.substr(0, a));
      // Units may be empty; only the description must say something.
      ParamNote p{Trim(line.substr(a + 3, b - a - 3)), Trim(line.substr(b + 3)), false};
      if (p.text.empty()) {
        err = where + "the note of " + name + " says nothing";
        return false;
      }
      // emplace refuses a second note of one name within a class; the same name in two classes is
      // fine.
      if (!cur->params.emplace(name, p).second) {
        err = where + name + " has two notes";
        return false;
      }
    }
  }
  return true;
}

// Eight zero-padded upper-case digits, so 0xAB gives "0x000000AB".
std::string Hex(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08lX", v);
  return b;
}

// The key that joins a loaded class to its section of the notes.
std::string ClassKey(ClassDesc* cd) {
  Class_ID id = cd->ClassID();
  return Hex(id.PartA()) + ":" + Hex(id.PartB());
}

std::string Number(float v) { return vorel_sdk::FormatFloat(v); }

// Declared ahead because TypeName tests for a switch before looking at the type.
bool IsSwitch(const ParamDef& d);

// Because IsSwitch is tested first, an int shown as a check button reads "on/off" rather than
// "whole number"; an int with a radio control reads "choice".
const char* TypeName(const ParamDef& d) {
  if (IsSwitch(d)) return "on/off";
  switch (d.type) {
    case TYPE_FLOAT: case TYPE_WORLD: case TYPE_ANGLE: return "number";
    case TYPE_INT: return d.ctrl_type == TYPE_RADIO ? "choice" : "whole number";
    case TYPE_RADIOBTN_INDEX: return "choice";
    case TYPE_STRING: return "text";
    case TYPE_FILENAME: return "path";
    case TYPE_INODE_TAB: return "node list";
    case TYPE_INODE: return "node";
    default: return "other";
  }
}

bool IsFloat(const ParamDef& d) { return d.type == TYPE_FLOAT || d.type == TYPE_WORLD || d.type == TYPE_ANGLE; }
bool IsText(const ParamDef& d) { return d.type == TYPE_STRING || d.type == TYPE_FILENAME; }

// A check button held in an int reads as on/off too: 0 and 1 are its values.
bool IsSwitch(const ParamDef& d) {
  return d.type == TYPE_BOOL || (d.type == TYPE_INT && (d.ctrl_type == TYPE_CHECKBUTTON ||
                                                        d.ctrl_type == TYPE_SINGLECHEKBOX));
}

// Tried in order: switch, declared range, radio buttons, else "-"; a radio of three buttons and no
// range gives "0 to 2".
std::string Range(const ParamDef& d) {
  if (IsSwitch(d)) return "on, off";
  if (d.has_range)
    return IsFloat(d) ? Number(d.range_lo_f) + " to " + Number(d.range_hi_f)
                      : std::to_string(d.range_lo_i) + " to " + std::to_string(d.range_hi_i);
  if (d.ctrl_type == TYPE_RADIO && !d.ctrl_ids.empty())
    return "0 to " + std::to_string(d.ctrl_ids.size() - 1);
  return "-";
}

// The scratch temporary folder the scene was made in, written as the
// environment variable a user's own runs fill in.
std::string gTempDir;

// nodeName is only passed for the made column: defaults get "", so only a scene value equal to its
// node's name reads "the node's name". A text starting with gTempDir, like gTempDir + "Vorel/a",
// shows as "$TMPDIR/Vorel/a".
std::string Shown(const ParamDef& d, const PB2Value& v, const std::string& nodeName) {
  if (IsSwitch(d)) return v.i ? "on" : "off";
  if (IsFloat(d)) return Number(v.f);
  if (IsText(d)) {
    if (!v.has_string) return "none";
    if (!nodeName.empty() && v.s == nodeName) return "the node's name";
    if (!gTempDir.empty() && StartsWith(v.s, gTempDir.c_str())) return "\"$TMPDIR/" + v.s.substr(gTempDir.size()) + "\"";
    return "\"" + v.s + "\"";
  }
  // Node and node-list values are not read at all and always show "empty".
  if (d.type == TYPE_INODE_TAB || d.type == TYPE_INODE) return "empty";
  return std::to_string(v.i);
}

// A pipe inside a cell would split the Markdown row, so "a|b" is written "a\|b".
std::string Cell(std::string s) {
  std::string out;
  for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

// What the script made: for each block description, the first block of one
// that `set` reaches on a node (an object's or a custom attribute's), and the
// name of its node.
struct Made {
  // Walks children depth-first from the root's first child; emplace keeps the first block found
  // for each description.
  IParamBlock2* block;
  std::string node;
};

void CollectScene(INode* n, std::map<ParamBlockDesc2*, Made>& out) {
  for (int i = 0; i < n->NumberOfChildren(); ++i) {
    INode* c = n->GetChildNode(i);
    for (IParamBlock2* pb : vorel_sdk::NodeParamBlocks(c)) out.emplace(pb->GetDesc(), Made{pb, c->GetName()});
    CollectScene(c, out);
  }
}

// Values are read at time 0; node types are left as PB2Value's defaults, which Shown prints as
// "empty" anyway.
PB2Value ValueOf(IParamBlock2* pb, const ParamDef& d) {
  PB2Value v;
  Interval valid = FOREVER;
  if (IsFloat(d)) {
    pb->GetValue(d.id, 0, v.f, valid);
  } else if (IsText(d)) {
    const char* s = nullptr;
    pb->GetValue(d.id, 0, s, valid);
    v.has_string = s != nullptr;
    v.s = s ? s : "";
  } else if (d.type != TYPE_INODE_TAB && d.type != TYPE_INODE) {
    pb->GetValue(d.id, 0, v.i, valid);
  }
  return v;
}

// Writes the guide's text into out; answers false with the reasons in errs.
bool Generate(Notes& notes, std::string& out, std::vector<std::string>& errs) {
  // The scene is collected here, after main has run the notes' scene lines, so the made column
  // shows what the script set.
  std::map<ParamBlockDesc2*, Made> made;
  CollectScene(GetCOREInterface()->GetRootNode(), made);

  // Only ClassDesc2 classes with at least one block description count; the map is sorted, so
  // classes without a section are reported in key order.
  std::map<std::string, ClassDesc2*> byKey;
  ClassDirectory& dir = ClassDirectory::Get();
  for (int i = 0; i < dir.Count(); ++i) {
    auto* cd = dynamic_cast<ClassDesc2*>(dir[i]);
    if (cd && cd->NumParamBlockDescs() > 0) byKey.emplace(ClassKey(cd), cd);
  }

  std::ostringstream o;
  for (const std::string& l : notes.intro) o << l << "\n";
  for (ClassNotes& cn : notes.classes) {
    auto it = byKey.find(cn.id);
    // A section whose class is not loaded is reported and writes nothing to the guide.
    if (it == byKey.end()) {
      errs.push_back("class " + cn.id + " (" + cn.title + ") has notes but no parameter block");
      continue;
    }
    cn.used = true;
    ClassDesc2* cd = it->second;
    o << "## " << cn.title << "\n\n";
    for (const std::string& l : cn.text) o << l << "\n";
    if (!cn.text.empty()) o << "\n";
    // Each block description gets its own table, followed by a blank line.
    for (int b = 0; b < cd->NumParamBlockDescs(); ++b) {
      ParamBlockDesc2* desc = cd->GetParamBlockDesc(b);
      auto m = made.find(desc);
      const bool madeColumn = !cn.made.empty();
      // The missing object is an error, yet the table is still written, with "?" in the made
      // column.
      if (madeColumn && m == made.end())
        errs.push_back(cn.title + ": the notes' scene makes no object of this class for the column \"" +
                       cn.made + "\"");
      o << "| parameter | kind | range | default |";
      if (madeColumn) o << " " << cn.made << " |";
      o << " units | what it does |\n|---|---|---|---|" << (madeColumn ? "---|" : "") << "---|---|\n";
      for (const ParamDef& d : desc->Params()) {
        auto p = cn.params.find(d.int_name);
        // A parameter without a note is left out of the table, and the error fails the run.
        if (p == cn.params.end()) {
          errs.push_back(cn.title + ": parameter \"" + d.int_name + "\" has no note");
          continue;
        }
        p->second.used = true;
        o << "| `" << Cell(d.int_name) << "` | " << TypeName(d) << " | " << Range(d) << " | "
          << Cell(Shown(d, d.def, "")) << " |";
        if (madeColumn)
          o << " " << (m == made.end() ? "?" : Cell(Shown(d, ValueOf(m->second.block, d), m->second.node)))
            << " |";
        o << " " << Cell(p->second.units) << " | " << Cell(p->second.text) << " |\n";
      }
      o << "\n";
    }
    // Checked after every block of the class is written, so a note is unused only if no block has
    // its name.
    for (const auto& p : cn.params)
      if (!p.second.used) errs.push_back(cn.title + ": note for \"" + p.first + "\", which the class lacks");
  }
  for (const auto& k : byKey) {
    bool noted = false;
    for (const ClassNotes& cn : notes.classes) noted = noted || cn.id == k.first;
    if (!noted)
      errs.push_back(std::string("class \"") + k.second->ClassName() + "\" " + k.first +
                     " has parameters and no section in the notes");
  }
  out = o.str();
  // The text is built even when errors are found; main then writes nothing.
  return errs.empty();
}

// A final newline adds no empty line, so a guide with or without one compares equal; carriage
// returns stay, so CRLF lines differ.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) v.push_back(l);
  return v;
}

// The plug-ins write caches, wet maps and settings where the environment
// says: a scratch folder of the tool's own keeps the user's alone and makes
// "New Vorel" start from the built-in defaults rather than a user's ini.
struct ScratchHost {
  // Empty when mkdtemp fails; main refuses to go on then.
  std::string root;
  ScratchHost() {
    // mkdtemp replaces the XXXXXX in place, hence the writable copy with its own terminator.
    std::string t = std::filesystem::temp_directory_path().string() + "/vorel_paramdoc_XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back('\0');
    if (!::mkdtemp(b.data())) return;
    root = b.data();
    for (const char* sub : {"/host", "/config", "/run", "/tmp"})
      std::filesystem::create_directories(root + sub);
    ::setenv("VOREL_HOST_ROOT", (root + "/host").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    // The trailing slash makes Shown's prefix test match only inside the folder and leaves
    // "$TMPDIR/" followed by a name without a doubled slash.
    gTempDir = root + "/tmp/";
    ::setenv("TMPDIR", gTempDir.c_str(), 1);
  }
  ~ScratchHost() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing from a destructor.
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string plugins = VOREL_DEFAULT_PLUGIN_DIR, notesPath, writePath, checkPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last without a value falls through to "unknown argument".
    const bool hasValue = i + 1 < argc;
    if (a == "--plugins" && hasValue) plugins = argv[++i];
    else if (a == "--notes" && hasValue) notesPath = argv[++i];
    else if (a == "--write" && hasValue) writePath = argv[++i];
    else if (a == "--check" && hasValue) checkPath = argv[++i];
    else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "vorel-paramdoc: unknown argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // Equal emptiness means both of --write and --check or neither, and exactly one is required.
  if (notesPath.empty() || writePath.empty() == checkPath.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Notes notes;
  std::string err;
  // The notes are read before any plug-in is loaded, so a malformed file fails at once with code
  // 1.
  if (!ReadNotes(notesPath, notes, err)) {
    std::fprintf(stderr, "vorel-paramdoc: %s\n", err.c_str());
    return 1;
  }

  int rc = 0;
  {
    // The scratch lives in this block so its destructor removes the folder before std::_Exit,
    // which runs no destructors.
    ScratchHost scratch;
    if (scratch.root.empty()) {
      std::fprintf(stderr, "vorel-paramdoc: cannot make a scratch folder in the temporary folder\n");
      return 1;
    }
    vorel_ui::InstallHeadlessUI();
    std::vector<std::string> loadErrs;
    PluginManager::Get().LoadFolder(plugins, loadErrs);
    // Load errors are printed but do not set rc; a class that failed to load shows up later as
    // notes with no parameter block.
    for (const std::string& e : loadErrs) std::fprintf(stderr, "vorel-paramdoc: %s\n", e.c_str());
    vorel_ui::SyncClassActionTables();
    vorel_sdk::SceneScript script([](const std::string&) {});
    // The notes' scene attaches the collision attribute as a user does.
    script.AddCommand("addobject", RunAddObject);
    // Every scene line is tried even after one fails, and generation still runs, so one pass
    // reports all problems.
    for (const std::string& l : notes.scene)
      if (!script.RunLine(l)) {
        std::fprintf(stderr, "vorel-paramdoc: scene line \"%s\" failed: %s\n", l.c_str(), script.Error().c_str());
        rc = 1;
      }

    std::string text;
    std::vector<std::string> errs;
    if (!Generate(notes, text, errs)) rc = 1;
    for (const std::string& e : errs) std::fprintf(stderr, "vorel-paramdoc: %s\n", e.c_str());

    // The guide is written only when nothing failed, through a side file, so a failed run leaves
    // the old guide whole.
    if (rc == 0 && !writePath.empty()) {
      if (vorel::host::WriteFileAside(writePath, text.data(), text.size()).error != 0) {
        std::fprintf(stderr, "vorel-paramdoc: cannot write %s\n", writePath.c_str());
        rc = 1;
      }
    } else if (!checkPath.empty()) {
      std::ifstream f(checkPath, std::ios::binary);
      std::stringstream have;
      have << f.rdbuf();
      const std::vector<std::string> want = Lines(text), got = Lines(have.str());
      int shown = 0;
      // At most ten differing lines are shown, numbered from 1; where one side is shorter its
      // lines read "(nothing)".
      for (size_t i = 0; i < std::max(want.size(), got.size()) && shown < 10; ++i) {
        const std::string w = i < want.size() ? want[i] : "(nothing)";
        const std::string g = i < got.size() ? got[i] : "(nothing)";
        if (w == g) continue;
        std::fprintf(stderr, "%s:%zu: the guide says\n  %s\nthe blocks and notes say\n  %s\n", checkPath.c_str(),
                     i + 1, g.c_str(), w.c_str());
        ++shown;
      }
      // An unreadable guide reads as empty, so it is reported both as unreadable and as stale.
      if (!f || shown > 0) {
        if (!f) std::fprintf(stderr, "vorel-paramdoc: cannot read %s\n", checkPath.c_str());
        std::fprintf(stderr, "vorel-paramdoc: %s is stale; rewrite it with "
                             "`cmake --build <build> --target parameters_md`\n", checkPath.c_str());
        rc = 1;
      } else if (rc == 0) {
        std::printf("vorel-paramdoc: %s matches the parameter blocks (%zu lines)\n", checkPath.c_str(),
                    want.size());
      }
    }
  }
  // std::_Exit does not flush stdio buffers, so stdout is flushed first.
  std::fflush(stdout);
  // Objects of plug-in classes may outlive the libraries' static data at
  // exit: leave without tearing the scene down.
  std::_Exit(rc);
}
