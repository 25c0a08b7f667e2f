/*
 * Holds a plug-in's commands as items owned by action tables, and keeps the tables, contexts and
 * early callback bindings in one process-wide manager. A command goes from table id to table, then
 * from command id or name to item, then through the item's table pointer to the callback bound to
 * that table. A binding made before its table exists waits in pending_ until RegisterActionTable
 * attaches it. FindTable first pulls in tables from newly loaded class descriptors.
 */
#include "host/ui/actions.h"

#include <algorithm>
#include <strings.h>

#include "host/ui/ui_host.h"

ActionItem::ActionItem(int id, std::string description, std::string shortName,
                       std::string category)
    : id_(id), description_(std::move(description)), shortName_(std::move(shortName)),
      category_(std::move(category)) {}

bool ActionItem::NamedBy(const std::string& name) const {
  // Compares the whole strings first, then again with one trailing full stop dropped from each, so
  // "save scene" matches "Save scene.". A text that is only "." matches only the name ".", since
  // its bare form is empty.
  auto same = [&name](const std::string& text) {
    if (strcasecmp(text.c_str(), name.c_str()) == 0) return true;
    auto bare = [](const std::string& s) { return !s.empty() && s.back() == '.' ? s.substr(0, s.size() - 1) : s; };
    const std::string a = bare(text), b = bare(name);
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
  };
  return same(GetMenuText()) || same(GetDescription());
}

BOOL ActionItem::ExecuteAction() {
  if (!table_ || !table_->GetCallback()) return FALSE;
  return table_->GetCallback()->ExecuteAction(id_);
}

namespace {
// With no source, or a source that returns an empty string, the id itself becomes the text:
// resource id 42 gives "#42".
std::string Resolve(const ActionTable::StringSource& s, int id) {
  if (s) {
    std::string t = s(id);
    if (!t.empty()) return t;
  }
  return "#" + std::to_string(id);
}
}  // namespace

ActionTable::ActionTable(ActionTableId id, ActionContextId context, const std::string& name,
                         int accelTableId, int numIds, const ActionDescription* descs,
                         HINSTANCE, StringSource strings)
    : id_(id), context_(context), name_(name), accelTableId_(accelTableId) {
  // A null descs gives an empty table whatever numIds says.
  for (int i = 0; i < numIds && descs; ++i) {
    const ActionDescription& d = descs[i];
    AppendOperation(new ActionItem(d.mCmdID, Resolve(strings, d.mDescriptionResourceID),
                                   Resolve(strings, d.mShortNameResourceID),
                                   Resolve(strings, d.mCategoryResourceID)));
  }
}

ActionTable::ActionTable(ActionTableId id, ActionContextId context, const std::string& name)
    : id_(id), context_(context), name_(name) {}

ActionTable::~ActionTable() = default;

ActionItem* ActionTable::operator[](int i) const {
  return (i >= 0 && i < Count()) ? items_[size_t(i)].get() : nullptr;
}

ActionItem* ActionTable::GetAction(int cmdId) const {
  for (const auto& it : items_)
    if (it->GetId() == cmdId) return it.get();
  return nullptr;
}

void ActionTable::AppendOperation(ActionItem* item) {
  if (!item) return;
  item->table_ = this;
  items_.emplace_back(item);
}

// On success the unique_ptr destroys the item, so the caller's pointer must not be used again. An
// item that is not in this table gives FALSE.
BOOL ActionTable::DeleteOperation(ActionItem* item) {
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const std::unique_ptr<ActionItem>& p) { return p.get() == item; });
  if (it == items_.end()) return FALSE;
  items_.erase(it);
  return TRUE;
}

BOOL IActionManager::RegisterActionTable(ActionTable* table) {
  if (!table) return FALSE;
  // Re-registering the same pointer must return before the id sweep below; otherwise the sweep
  // would destroy the very table being added.
  for (auto& t : tables_)
    if (t.get() == table) return TRUE;
  // Any other table with this id is destroyed. The new one goes to the end, so GetTable indices
  // shift.
  tables_.erase(std::remove_if(tables_.begin(), tables_.end(),
                               [&](const std::unique_ptr<ActionTable>& t) {
                                 return t->GetId() == table->GetId();
                               }),
                tables_.end());
  tables_.emplace_back(table);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->first == table->GetId()) {
      table->callback_ = it->second;
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return TRUE;
}

BOOL IActionManager::RegisterActionContext(ActionContextId id, const char* name) {
  if (IsContextRegistered(id)) return FALSE;
  contexts_.emplace_back(id, name ? name : "");
  return TRUE;
}

BOOL IActionManager::IsContextRegistered(ActionContextId id) const {
  return std::any_of(contexts_.begin(), contexts_.end(),
                     [&](const auto& c) { return c.first == id; });
}

BOOL IActionManager::ActivateActionTable(ActionCallback* cb, ActionTableId id) {
  if (ActionTable* t = FindTable(id)) {
    t->callback_ = cb;
    return TRUE;
  }
  // There is at most one parked binding per id, so a second activation replaces the parked
  // callback.
  for (auto& p : pending_)
    if (p.first == id) {
      p.second = cb;
      return FALSE;
    }
  pending_.emplace_back(id, cb);
  return FALSE;
}

BOOL IActionManager::DeactivateActionTable(ActionCallback* cb, ActionTableId id) {
  // Drops only a parked binding for this exact callback. The result reflects only the registered
  // table, so dropping a parked binding alone still gives FALSE.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [&](const auto& p) { return p.first == id && p.second == cb; }),
                 pending_.end());
  ActionTable* t = FindTable(id);
  if (!t || t->callback_ != cb) return FALSE;
  t->callback_ = nullptr;
  return TRUE;
}

// Although this method is const, the sync below may add tables to the manager that
// GetActionManager returns.
ActionTable* IActionManager::FindTable(ActionTableId id) const {
  // Tables of class descriptors registered since the last look.
  vorel_ui::SyncClassActionTables();
  for (const auto& t : tables_)
    if (t->GetId() == id) return t.get();
  return nullptr;
}

ActionTable* IActionManager::GetTable(int i) const {
  return (i >= 0 && i < NumActionTables()) ? tables_[size_t(i)].get() : nullptr;
}

BOOL IActionManager::ExecuteAction(ActionTableId table, int cmdId) {
  ActionTable* t = FindTable(table);
  ActionItem* item = t ? t->GetAction(cmdId) : nullptr;
  return item ? item->ExecuteAction() : FALSE;
}

// Searches tables_ directly without syncing, in registration order and then item order; the first
// match wins.
ActionItem* IActionManager::FindActionByName(const std::string& name) const {
  for (const auto& t : tables_)
    for (int i = 0; i < t->Count(); ++i) {
      ActionItem* a = (*t)[i];
      if (a->NamedBy(name)) return a;
    }
  return nullptr;
}

BOOL IActionManager::PressShortcut(int key, int modifiers) {
  for (const auto& t : tables_)
    for (const ActionAccelerator& a : t->GetAccelerators())
      if (a.key == key && a.modifiers == modifiers) {
        // Accelerators may hold the unsigned reading of a negative command id.
        ActionItem* item = t->GetAction(a.cmdId);
        // An accelerator holding 65535 finds the item with id -1. An accelerator whose command
        // matches no item is skipped, and the search goes on to the next one.
        if (!item) item = t->GetAction(int(int16_t(a.cmdId)));
        if (item) return item->ExecuteAction();
      }
  return FALSE;
}

void IActionManager::Reset() {
  // Destroys every owned table together with its items. Callbacks are not owned and are only
  // forgotten.
  tables_.clear();
  contexts_.clear();
  pending_.clear();
}

IActionManager* GetActionManager() {
  static IActionManager m;
  return &m;
}
