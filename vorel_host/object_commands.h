// vorel-host's commands on a node's settings, beside the script's own set
// and get.
#pragma once
#include <ostream>
#include <string>

#include "host/sdk/inode.h"

// "params <node>": every parameter that set and get reach on the node, block
// by block, with its value at the current time, type, range and default.
bool RunParams(const std::string& rest, std::ostream& out, std::string& err);

// "addobject <node> [<system>]": what the fluid system's object manager does
// with "Add selection to list" for the node (the manager opened for the
// named system, or the current one, and closed again unless the script had
// it open; the selection is put back). A node without the collision
// attribute gets the engine's object defaults and a wet-map record; one with
// it collides again with the values it had. Prints the attribute's values.
bool RunAddObject(const std::string& rest, std::ostream& out, std::string& err);

// Why an export of the node wrote no faces, when a plug-in's setting says so.
std::string EmptyMeshNote(INode* node, TimeValue t);
