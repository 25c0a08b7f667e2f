#include "vorel_host/object_commands.h"

#include <sstream>
#include <vector>

#include "host/sdk/interface.h"
#include "host/sdk/script.h"
#include "host/sdk/util.h"
#include "host/ui/script.h"
#include "host/ui/window.h"

namespace {

// The object manager as the Vorel plug-in shows it: its action, its window's
// title and the button that adds the scene's selection.
constexpr const char* kManagerAction = "Object manager";
constexpr const char* kManagerTitle = "Vorel Obejct Manager";
constexpr int kAddSelectionButton = 1068;
constexpr int kCloseButton = 1088;

bool Words(const std::string& rest, std::vector<std::string>& w, std::string& err) {
  return vorel_sdk::SplitWords(rest, w, err);
}

INode* NodeNamed(const std::string& name, std::string& err) {
  INode* n = GetCOREInterface()->GetINodeByName(name.c_str());
  if (!n) err = "no node named \"" + name + "\"";
  return n;
}

// Presses a button of the open object manager as a user would.
bool PressManagerButton(int id, std::string& err) {
  std::ostringstream ignored;
  return vorel_ui::RunUiCommand(std::string("press \"") + kManagerTitle + "\" " + std::to_string(id), ignored,
                                &err);
}

std::string DefaultText(const ParamDef& d) {
  switch (d.type) {
    case TYPE_FLOAT: case TYPE_WORLD: case TYPE_ANGLE:
      return vorel_sdk::FormatFloat(d.def.f);
    case TYPE_STRING: case TYPE_FILENAME:
      return d.def.has_string ? "\"" + d.def.s + "\"" : "undefined";
    case TYPE_POINT3:
      return "[" + vorel_sdk::FormatFloat(d.def.p.x) + "," + vorel_sdk::FormatFloat(d.def.p.y) + "," +
             vorel_sdk::FormatFloat(d.def.p.z) + "]";
    case TYPE_INODE: case TYPE_INODE_TAB:
      return "";
    default:
      return std::to_string(d.def.i);
  }
}

const char* TypeText(ParamType2 t) {
  switch (t) {
    case TYPE_FLOAT: return "float";
    case TYPE_WORLD: return "distance";
    case TYPE_ANGLE: return "angle";
    case TYPE_INT: return "integer";
    case TYPE_BOOL: return "on/off";
    case TYPE_RADIOBTN_INDEX: return "choice";
    case TYPE_STRING: return "text";
    case TYPE_FILENAME: return "file";
    case TYPE_POINT3: return "point";
    case TYPE_INODE: return "node";
    case TYPE_INODE_TAB: return "node list";
    default: return "value";
  }
}

}  // namespace

bool RunParams(const std::string& rest, std::ostream& out, std::string& err) {
  std::vector<std::string> w;
  if (!Words(rest, w, err)) return false;
  if (w.size() != 1) {
    err = "usage: params <node>";
    return false;
  }
  INode* n = NodeNamed(w[0], err);
  if (!n) return false;
  const TimeValue t = GetCOREInterface()->GetTime();
  const std::vector<IParamBlock2*> blocks = vorel_sdk::NodeParamBlocks(n);
  if (blocks.empty()) out << n->GetName() << " has no parameters\n";
  for (IParamBlock2* pb : blocks) {
    const ParamBlockDesc2* desc = pb->GetDesc();
    const char* cls = desc->cd ? desc->cd->ClassName() : nullptr;
    out << n->GetName() << ": block \"" << desc->int_name << "\"" << (cls ? std::string(" of ") + cls : "")
        << "\n";
    for (const ParamDef& d : desc->Params()) {
      const bool blank = d.int_name.find(' ') != std::string::npos;
      out << "  " << (blank ? "\"" + d.int_name + "\"" : d.int_name) << " = "
          << vorel_sdk::ParamValueText(pb, d, t) << " (" << TypeText(d.type);
      // What the block keeps the value to: a range, a choice's buttons, a switch's 0..1.
      const std::string range = d.LimitsText(), def = DefaultText(d);
      if (!range.empty()) out << ", range " << range;
      if (!def.empty()) out << ", default " << def;
      if (d.flags & P_ANIMATABLE) out << ", animatable";
      out << ")\n";
    }
  }
  return true;
}

bool RunAddObject(const std::string& rest, std::ostream& out, std::string& err) {
  std::vector<std::string> w;
  if (!Words(rest, w, err)) return false;
  if (w.empty() || w.size() > 2) {
    err = "usage: addobject <node> [<system>]";
    return false;
  }
  Interface* ip = GetCOREInterface();
  INode* node = NodeNamed(w[0], err);
  INode* system = w.size() > 1 ? NodeNamed(w[1], err) : nullptr;
  if (!node || (w.size() > 1 && !system)) return false;

  // The user's selection is theirs: the command selects only for the
  // manager's button and puts the selection back.
  std::vector<INode*> selection;
  for (int i = 0; i < ip->GetSelNodeCount(); ++i) selection.push_back(ip->GetSelNode(i));
  auto restore = [&] {
    ip->ClearNodeSelection(false);
    for (INode* s : selection) ip->SelectNode(s, 0);
  };
  // A manager left open by the script works on the system it was opened
  // for; a named system gets one of its own.
  const bool wasOpen = vorel_ui::FindDialog(kManagerTitle) != nullptr;
  std::string why;
  if (wasOpen && system && !PressManagerButton(kCloseButton, why)) {
    err = "cannot close the object manager: " + why;
    return false;
  }
  const bool opened = !wasOpen || system;
  if (opened) {
    if (system) ip->SelectNode(system, 1);
    ip->RunActionByName(kManagerAction);
  }
  // The manager keeps the system it works on as its window's data; the
  // action opens it for the current system whatever else is selected.
  HWND manager = vorel_ui::FindDialog(kManagerTitle);
  Object* wanted = system && system->GetObjectRef() ? system->GetObjectRef()->FindBaseObject() : nullptr;
  if (!manager || (system && GetWindowLongPtr(manager, GWLP_USERDATA) != reinterpret_cast<LONG_PTR>(wanted))) {
    std::string closing;
    if (manager && opened) PressManagerButton(kCloseButton, closing);
    restore();
    err = system ? std::string(system->GetName()) + " is no fluid system the object manager opens for"
                 : "no fluid system to add " + std::string(node->GetName()) +
                       " to: create one, or name it (addobject <node> <system>)";
    return false;
  }
  ip->SelectNode(node, 1);
  const bool pressed = PressManagerButton(kAddSelectionButton, why);
  std::string closing;
  if (opened) PressManagerButton(kCloseButton, closing);
  restore();
  if (!pressed) {
    err = "the object manager did not add " + std::string(node->GetName()) + ": " + why;
    return false;
  }
  // What the button wrote: the collision attribute's values.
  out << "added " << node->GetName() << " to the colliders";
  const TimeValue t = ip->GetTime();
  bool found = false;
  for (IParamBlock2* pb : vorel_sdk::NodeParamBlocks(node)) {
    if (!pb->GetDesc()->FindParamByName("collide") || !pb->GetDesc()->FindParamByName("partKiller")) continue;
    found = true;
    out << ":";
    for (const ParamDef& d : pb->GetDesc()->Params())
      out << " " << d.int_name << " " << vorel_sdk::ParamValueText(pb, d, t);
    break;
  }
  out << "\n";
  if (!found) {
    err = std::string(node->GetName()) + " got no collision attribute";
    return false;
  }
  return true;
}

std::string EmptyMeshNote(INode* node, TimeValue t) {
  // A fluid system shows (and hands out) its surface only while ShowMesh is
  // on; its surface files stay in the cache either way.
  for (IParamBlock2* pb : vorel_sdk::NodeParamBlocks(node)) {
    const ParamDef* d = pb->GetDesc()->FindParamByName("ShowMesh");
    if (!d) continue;
    if (pb->GetInt(d->id, t) != 0) return "";
    const std::string name = node->GetName();
    return name + " shows no surface while its ShowMesh is off: \"set " + name +
           " ShowMesh on\" shows the surfaces it solved";
  }
  return "";
}
