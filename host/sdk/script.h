// The scene script of vorel-host: one command per line, words separated by
// blanks, "double quotes" around words with blanks, '#' to the end of the
// line is a comment. Node, class and parameter names are case-insensitive.
// The commands are listed in host/README.md ("Scene scripts").
#pragma once
#include <array>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "host/sdk/inode.h"

namespace vorel_sdk {

class SceneScript {
 public:
  // out receives every line the script prints.
  explicit SceneScript(std::function<void(const std::string&)> out);
  // Runs one command; false (with the reason in Error()) when it failed,
  // or when it showed an error message box (MB_ICONERROR).
  bool RunLine(const std::string& line);
  // Runs every line; stops at the first failing command and answers false.
  bool Run(std::istream& in, const std::string& sourceName = "script");
  // Runs every line as a person types them at a terminal: a failing command
  // is handed to `report` as "<source>:<line>: <reason>" and the next line
  // runs, so one mistyped command does not end the session (and the scene
  // with it). Answers how many commands failed.
  int RunInteractive(std::istream& in, const std::string& sourceName,
                     const std::function<void(const std::string&)>& report);
  const std::string& Error() const { return error_; }
  // Adds a command handled elsewhere (vorel-host adds "ui"): the handler gets
  // the text after the command word, prints into out and answers false with
  // the reason in err on failure. With `takes`, the handler runs only for
  // the lines it takes (the text after the command word); the others go on
  // to a built-in command of that name.
  typedef std::function<bool(const std::string& rest, std::ostream& out, std::string& err)> Handler;
  void AddCommand(const std::string& name, Handler h, std::function<bool(const std::string& rest)> takes = {});
  // Says why a node's mesh is empty when "export" writes one without faces
  // (vorel-host knows the plug-ins' reasons); "" when it has nothing to say.
  void SetEmptyMeshNote(std::function<std::string(INode* node, TimeValue t)> note) { emptyMeshNote_ = std::move(note); }

 private:
  bool Fail(const std::string& why);
  bool RunCommand(const std::string& line);
  void Print(const std::string& s) { out_(s); }
  std::function<void(const std::string&)> out_;
  std::string error_;
  struct Extra {
    std::string name;
    Handler run;
    std::function<bool(const std::string&)> takes;
  };
  std::vector<Extra> extra_;
  std::function<std::string(INode*, TimeValue)> emptyMeshNote_;
};

// The parameter blocks that set and get reach on a node, in the order they
// look a name up: the base object's, the object's on top of it, then those
// of the base object's custom attributes.
std::vector<IParamBlock2*> NodeParamBlocks(INode* node);
// A parameter's value at t as get prints it.
std::string ParamValueText(IParamBlock2* pb, const ParamDef& d, TimeValue t);
// "%g" of a float, as the script prints numbers.
std::string FormatFloat(float f);

// The mesh of node at t in world space (its object converted to a triangle
// mesh); false when the object has none.
bool NodeWorldMesh(INode* node, TimeValue t, std::vector<Point3>& verts, std::vector<std::array<int, 3>>& faces);

// Writes the mesh of node at t in world space as a Wavefront OBJ file; the
// counts go to verts and faces. False when the node has no mesh at t or the
// file cannot be written.
bool ExportNodeObj(INode* node, TimeValue t, const std::string& path, int& verts, int& faces);

}  // namespace vorel_sdk
