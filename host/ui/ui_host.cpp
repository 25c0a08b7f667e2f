/*
 * Implements the core Interface over a headless window system. Rollout, pick and viewport calls
 * forward to vorel_ui free functions, and action calls go to the process-wide action manager after
 * its tables are synced from class descriptors. Text commands name a table and an action by name
 * or number and are resolved here. A static object installs the UI at startup, and ResetUI tears
 * the UI down and installs it again.
 */
#include "host/ui/ui_host.h"

#include <cstdlib>
#include <set>
#include <strings.h>

#include "host/core/interaction.h"
#include "host/ui/window.h"

namespace {

std::set<ClassDesc*>& SeenDescs() {
  static std::set<ClassDesc*> s;
  return s;
}

bool ParseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // Base 0 reads "12" as 12, "0x10" as 16 and "010" as 8. Any trailing character, as in "12a",
  // fails the parse.
  long v = std::strtol(s.c_str(), &end, 0);
  if (*end != '\0') return false;
  out = int(v);
  return true;
}

ActionItem* FindInTable(ActionTable* t, const std::string& key) {
  int cmd = 0;
  // A key that parses as a number is looked up only as a command id, never as a name.
  if (ParseInt(key, cmd)) return t->GetAction(cmd);
  for (int i = 0; i < t->Count(); ++i) {
    ActionItem* a = (*t)[i];
    if (a->NamedBy(key)) return a;
  }
  return nullptr;
}

}  // namespace

void UIInterface::BeginEditParams(Animatable* obj) {
  Interface::BeginEditParams(obj);
  vorel_ui::SyncParamMapProcs();
}

void UIInterface::RedrawViews(TimeValue t, int vpFlags, ReferenceTarget* change) {
  vorel_ui::SyncParamMapProcs();
  Interface::RedrawViews(t, vpFlags, change);
  vorel_ui::RedrawAllViews(t);
}

HWND UIInterface::GetMAXHWnd() {
  static HWND main = nullptr;
  // The window is recreated whenever the stored handle is no longer a window, for example after
  // ResetUI destroys the top-level windows. The new window is also made the main, foreground and
  // active one.
  if (!IsWindow(main)) {
    main = vorel_ui::CreateHeadlessWindow(vorel_ui::Kind::Window, "HostMain", "Vorel Host", nullptr,
                                          0, RECT{0, 0, 1280, 1024});
    vorel::host::SetMainWindow(main);
    vorel::host::SetForeground(main);
    vorel::host::SetActive(main);
  }
  return main;
}

void UIInterface::SetPickMode(PickModeCallback* pc) { vorel_ui::SetPickModeImpl(pc); }
void UIInterface::ClearPickMode() { vorel_ui::ClearPickModeImpl(); }
PickModeCallback* UIInterface::GetCurPickMode() { return vorel_ui::CurrentPickMode(); }
bool UIInterface::DoHitByNameDialog(HitByNameDlgCallback* cb) { return ::DoHitByNameDialog(cb) != FALSE; }

IActionManager* UIInterface::GetActionManager() {
  // Syncing here lets callers see the tables of descriptors loaded since the last call.
  vorel_ui::SyncClassActionTables();
  return ::GetActionManager();
}
IMenuManager* UIInterface::GetMenuManager() { return ::GetMenuManager(); }
ICUIFrameMgr* UIInterface::GetCUIFrameMgr() { return ::GetCUIFrameMgr(); }

bool UIInterface::RunAction(int tableId, int cmdId) {
  return GetActionManager()->ExecuteAction(ActionTableId(tableId), cmdId) != FALSE;
}

bool UIInterface::RunActionByName(const std::string& name) {
  IActionManager* am = GetActionManager();
  // Splits at the first colon: "Edit:Undo" is table "Edit" with action "Undo", and "3:0x10" is
  // table id 3 with command 16.
  size_t colon = name.find(':');
  if (colon != std::string::npos) {
    std::string tname = name.substr(0, colon), aname = name.substr(colon + 1);
    int tid = 0;
    for (int i = 0; i < am->NumActionTables(); ++i) {
      ActionTable* t = am->GetTable(i);
      bool match = ParseInt(tname, tid) ? t->GetId() == ActionTableId(tid)
                                        : strcasecmp(t->GetName().c_str(), tname.c_str()) == 0;
      if (!match) continue;
      ActionItem* a = FindInTable(t, aname);
      // Only the first matching table is tried. A miss there returns false without looking at
      // later tables of the same name.
      return a && a->ExecuteAction();
    }
    return false;
  }
  for (int i = 0; i < am->NumActionTables(); ++i)
    if (ActionItem* a = FindInTable(am->GetTable(i), name)) return a->ExecuteAction() != FALSE;
  return false;
}

std::vector<std::string> UIInterface::ActionNames() {
  IActionManager* am = GetActionManager();
  std::vector<std::string> names;
  for (int i = 0; i < am->NumActionTables(); ++i) {
    ActionTable* t = am->GetTable(i);
    for (int k = 0; k < t->Count(); ++k) names.push_back((*t)[k]->GetMenuText());
  }
  return names;
}

INode* UIInterface::PickNode(HWND hWnd, IPoint2 pt, PickNodeCallback* filter) {
  return ::PickNode(hWnd, pt, filter);
}
HWND UIInterface::AddRollupPage(HINSTANCE inst, const char* dlgTemplate, DLGPROC proc,
                                const char* title, LPARAM param, DWORD flags, int category) {
  return ::AddRollupPage(inst, dlgTemplate, proc, title, param, flags, category);
}
void UIInterface::DeleteRollupPage(HWND page) { ::DeleteRollupPage(page); }
void UIInterface::RollupMouseMessage(HWND h, UINT m, WPARAM w, LPARAM l) { ::RollupMouseMessage(h, m, w, l); }
void UIInterface::ChooseDirectory(HWND owner, const char* title, char* dir, const char* desc) {
  ::ChooseDirectory(owner, title, dir, desc);
}
ViewExp* UIInterface::GetActiveViewport() { return vorel_ui::ActiveViewport(); }

namespace vorel_ui {

UIInterface* UI() {
  static UIInterface* ui = nullptr;
  if (!ui) {
    // The object is created once and made the core interface at creation; later calls return the
    // same object.
    ui = new UIInterface;
    SetCOREInterface(ui);
  }
  return ui;
}

UIInterface* InstallHeadlessUI() {
  UIInterface* ui = UI();
  if (GetCOREInterface() != ui) SetCOREInterface(ui);
  InstallParamUIHooks();
  InstallMeshDrawHooks();
  vorel::host::SetMessagePump([] {
    SyncParamMapProcs();
    PumpMessages();
  });
  ui->GetMAXHWnd();
  return ui;
}

int SyncClassActionTables() {
  int added = 0;
  ClassDirectory& dir = ClassDirectory::Get();
  for (int i = 0; i < dir.Count(); ++i) {
    ClassDesc* cd = dir[i];
    // Null descriptors are skipped without being remembered. A descriptor already seen is not
    // asked again, even if it later offers more tables.
    if (!cd || SeenDescs().count(cd)) continue;
    SeenDescs().insert(cd);
    for (int k = 0; k < cd->NumActionTables(); ++k)
      if (ActionTable* t = cd->GetActionTable(k)) {
        ::GetActionManager()->RegisterActionTable(t);
        ++added;
      }
  }
  return added;
}

void ResetUI() {
  // The pick mode is forgotten, not exited: its callback may be gone.
  ResetPickAndFileDialogs();
  CloseAllParamMaps();
  for (HWND h : TopLevelWindows()) DestroyWindow(h);
  ResetWindows();
  ResetCUI();
  ::GetActionManager()->Reset();
  ::GetMenuManager()->Reset();
  // Cleared along with the action manager so that the next sync asks every descriptor for its
  // tables again.
  SeenDescs().clear();
  ActiveViewport()->getGW()->ClearRecords();
  ActiveViewport()->ClearHitList();
  // Reinstalling calls GetMAXHWnd, which builds a new main window if the loop above destroyed the
  // old one.
  InstallHeadlessUI();
}

namespace {
// Linking the library gives the program the headless user interface.
struct AutoInstall {
  // Runs during static initialization, before main, in any program that links this file.
  AutoInstall() { InstallHeadlessUI(); }
} autoInstall;
}  // namespace

}  // namespace vorel_ui
