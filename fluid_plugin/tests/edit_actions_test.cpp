// The short editing commands: the two flushes (file rules, questions,
// Cancel, out-of-range "KeepUntil"), sources, the per-emitter settings with
// their toolbar states, the clip box and surface switches, "New Vorel"'s and
// the load's toolbar states, and the log and help launchers.
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "fluid_plugin/edit_actions.h"
#include "fluid_plugin/menu_toolbar.h"
#include "host/core/process.h"
#include "host/sdk/primitives.h"
#include "wrapper_baker/pelliqor_interface.h"
#include "plugin_test_util.h"

namespace {

// Fixture for the editing-command tests. Every test starts and ends with the toolbar state and the
// custom UI reset, so toolbar buttons and flyouts set by one test never carry into the next.
class EditActions : public FluidSystemTest {
 protected:
  void SetUp() override {
    FluidSystemTest::SetUp();
    ResetToolbarState();
    vorel_ui::ResetCUI();
  }
  void TearDown() override {
    // The toolbar sits inside a parent frame window, and destroying that parent removes both. The
    // null check lets tests that never built a toolbar tear down the same way.
    if (HWND tb = ToolbarWindow()) DestroyWindow(GetParent(tb));
    ResetToolbarState();
    vorel_ui::ResetCUI();
    FluidSystemTest::TearDown();
  }

  // Sends the command id through the action callback the menus and shortcuts use, so each test
  // goes through the plugin's real dispatch instead of calling a handler directly.
  static void Run(int id) { GetVorActionCB()->ExecuteAction(id); }
  // Creates the file, or truncates it to zero bytes. The flush tests only check whether a file
  // exists, so empty files are enough to stand for meshes.
  static void Touch(const std::string& path) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
  }
  static bool Exists(const std::string& path) { return vorel::host::FileExists(path); }
  // Reads an integer parameter at the current host time. -12345 is passed as the fallback, so a
  // failed read shows up as that odd value instead of a plausible 0 or 1.
  static int Int(IParamBlock2* pb, int id) { return ReadIntParam(pb, id, ip()->GetTime(), -12345); }

  // A system with frames 0..10 solved (no sources: empty frames) and a
  // surface file for each, selected and current.
  TetraProcObj* SolvedSystem() {
    // kCmdGo on the selected system solves the default animation range. The lastSolved check
    // confirms that this reaches frame 10 before the per-frame surface files are faked by touching
    // them.
    TetraProcObj* s = MakeSystem();
    ip()->SelectNode(s->node);
    Run(kCmdGo);
    EXPECT_EQ(s->engine.lastSolved, 10);
    for (int i = 0; i <= 10; ++i) Touch(s->engine.solver->frameCache.MeshPath(i));
    // Solving may show boxes of its own. Clearing the log here means each test's dialog checks see
    // only what its own command produced.
    vorel::host::ClearMessageBoxLog();
    return s;
  }
  std::string Frame(TetraProcObj* s, int n) { return s->engine.solver->frameCache.FramePath(n); }
  std::string Mesh(TetraProcObj* s, int n) { return s->engine.solver->frameCache.MeshPath(n); }
  // How a flush question names the folder it deletes from.
  static std::string InFolder(TetraProcObj* s) {
    // SystemFolder ends with a separator, which the question text leaves out. For example, "a/b/"
    // is shown as " Cache folder: a/b".
    const std::string f = s->engine.solver->frameCache.SystemFolder();
    return " Cache folder: " + f.substr(0, f.size() - 1);
  }

  static std::string LastBoxText() {
    auto log = vorel::host::MessageBoxLog();
    // Returns an empty string when no box was shown, so a comparison with the expected question
    // fails cleanly instead of calling back() on an empty log.
    return log.empty() ? "" : log.back().text;
  }
  static bool Checked(int id) { return ToolbarButtonChecked(id); }
  // Returns the flyout index a toolbar button shows, or -1 when there is no toolbar or no button
  // with that id. Both interfaces are released on every path so the host's references stay
  // balanced.
  static int FlyoutOf(int id) {
    ICustToolbar* tb = GetICustToolbar(ToolbarWindow());
    ICustButton* b = tb ? tb->GetICustButton(id) : nullptr;
    int state = b ? b->GetCurFlyOff() : -1;
    if (b) ReleaseICustButton(b);
    if (tb) ReleaseICustToolbar(tb);
    return state;
  }
  static int ClipBoxCount() {
    int n = 0;
    // The name is compared without case, so the "VorelClip" node that the command creates is
    // counted under the spelling used here.
    for (INode* node : ip()->AllNodes())
      if (strcasecmp(node->GetName(), "Vorelclip") == 0) ++n;
    return n;
  }
};

// Only exactly five ASCII digits plus ".Vorel" in that exact case parse. Four or six digits, a
// sign, spaces, a letter, a changed extension or a changed case all fail. n is checked only after
// a success.
TEST(FrameFileNames, OnlyFiveDigitsAndTheExactExtensionCount) {
  int n = -1;
  EXPECT_TRUE(ParseFrameFileName("00007.Vorel", n));
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(ParseFrameFileName("99999.Vorel", n));
  EXPECT_EQ(n, 99999);
  for (const char* bad : {"0001.Vorel", "000001.Vorel", "00001.Vorelx", "00001.vorel", "0000a.Vorel",
                          "-0001.Vorel", " 0001.Vorel", "1e3  .Vorel", ".Vorel", ""})
    EXPECT_FALSE(ParseFrameFileName(bad, n)) << bad;
}

TEST_F(EditActions, FlushKeepsFramesUpToKeepUntilAndRestartsThere) {
  TetraProcObj* s = SolvedSystem();
  const std::string folder = s->engine.solver->frameCache.SystemFolder();
  // These names almost match the frame pattern. They must survive the flush because the name
  // parser rejects each of them, so the flush never treats them as frames.
  for (const char* odd : {"0001.Vorel", "000001.Vorel", "00001.Vorelx", "00009.vorel"}) Touch(folder + odd);
  // KeepUntil 5 keeps frames 0..5 and their surfaces, and flushes frames 6..10.
  s->pblock2->SetValue(kFluidKeepUntil, 0, 5);
  // Moves the current time to frame 7 (these tests count 160 ticks per frame), so the check below
  // shows that the flush rewinds to time 0.
  ip()->SetTime(7 * 160, false);
  // Reset first, so the check below proves that the flush itself asked for a source refresh.
  SourcesNeedRefresh = 0;
  Run(kCmdFlushAnimation);
  auto log = vorel::host::MessageBoxLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "Calculation results beyond frame #5 will be flushed!" + InFolder(s));
  EXPECT_EQ(log[0].caption, "Vorel");
  // The low four bits of a MessageBox type hold the button set. Masking off the icon bits compares
  // only the OK/Cancel choice.
  EXPECT_EQ(log[0].type & 0xF, UINT(MB_OKCANCEL));
  for (int i = 0; i <= 5; ++i) {
    EXPECT_TRUE(Exists(Frame(s, i))) << i;
    EXPECT_TRUE(Exists(Mesh(s, i))) << i;
  }
  for (int i = 6; i <= 10; ++i) {
    EXPECT_FALSE(Exists(Frame(s, i))) << i;
    EXPECT_FALSE(Exists(Mesh(s, i))) << i;
  }
  for (const char* odd : {"0001.Vorel", "000001.Vorel", "00001.Vorelx", "00009.vorel"})
    EXPECT_TRUE(Exists(folder + odd)) << odd;
  EXPECT_EQ(s->engine.lastSolved, 5);
  // After a partial flush, KeepUntil returns to -1, the value that makes the next flush delete
  // everything.
  EXPECT_EQ(Int(s->pblock2, kFluidKeepUntil), -1);
  EXPECT_EQ(ip()->GetTime(), 0);
  EXPECT_EQ(SourcesNeedRefresh, 1);
}

TEST_F(EditActions, FlushToAFrameThatNoLongerReadsKeepsTheLastThatDoes) {
  TetraProcObj* s = SolvedSystem();
  // With frame 5 gone, the keep point no longer reads. The flush must fall back to frame 4, the
  // last frame that does read, and still delete everything above it.
  std::remove(Frame(s, 5).c_str());
  s->pblock2->SetValue(kFluidKeepUntil, 0, 5);
  Run(kCmdFlushAnimation);
  EXPECT_EQ(s->engine.lastSolved, 4);  // the tables never claim a frame that is gone
  EXPECT_FALSE(Exists(Frame(s, 6)));
  EXPECT_TRUE(Exists(Frame(s, 4)));
}

TEST_F(EditActions, FlushWithoutKeepUntilDeletesEveryFrameAndResets) {
  TetraProcObj* s = SolvedSystem();
  Run(kCmdFlushAnimation);
  EXPECT_EQ(LastBoxText(), "All cached data will be deleted!" + InFolder(s));
  // Frame 0 is left out of the check because the move to time 0 may solve it again, as the
  // lastSolved check below allows.
  for (int i = 1; i <= 10; ++i) EXPECT_FALSE(Exists(Frame(s, i))) << i;
  for (int i = 0; i <= 10; ++i) EXPECT_FALSE(Exists(Mesh(s, i))) << i;
  EXPECT_LE(s->engine.lastSolved, 0);  // the time change may take frame 0 again
  EXPECT_EQ(s->engine.lastMeshed, -1);
}

// A flush killed part-way (kill -9 before any file it deletes) leaves the
// frames whole from frame 0 to where it stopped: never a hole below a later
// frame, which a load would take for solved frames.
TEST_F(EditActions, AFlushKilledPartWayLeavesTheFramesWholeFromFrameZero) {
  // Keeps the bytes of every solved frame so each iteration can restore the same cache before the
  // next flush.
  TetraProcObj* s = SolvedSystem();
  std::vector<std::vector<char>> frames;
  for (int i = 0; i <= 10; ++i) {
    std::ifstream f(Frame(s, i), std::ios::binary);
    frames.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  for (int keep : {-1, 4}) {
    // The child is killed at each step index from 0 to 2*(10-keep)-1: 22 runs for a full flush and
    // 12 for KeepUntil 4. The WIFSIGNALED assertion needs the flush to reach every one of these
    // steps.
    const int steps = 2 * (10 - keep);
    for (int k = 0; k < steps; ++k) {
      for (int i = 0; i <= 10; ++i) {
        // Restores all eleven frames and meshes, so every kill point starts from the same fully
        // solved cache.
        std::ofstream(Frame(s, i), std::ios::binary).write(frames[size_t(i)].data(),
                                                           std::streamsize(frames[size_t(i)].size()));
        Touch(Mesh(s, i));
      }
      s->pblock2->SetValue(kFluidKeepUntil, 0, keep);
      // The hook lambda captures nothing. This static carries the chosen step into it.
      static int killAt;
      killAt = k;
      // The flush runs in a forked child so SIGKILL can cut it off part-way without ending the
      // test process. The parent then inspects the files the child left behind.
      const pid_t pid = fork();
      if (pid == 0) {
        SetFrameDeleteHook([](int step) {
          if (step == killAt) raise(SIGKILL);
        });
        Run(kCmdFlushAnimation);
        // _exit leaves out the child's static destructors and gtest teardown, which belong to the
        // parent. Reaching this line means the hook never fired, and the parent's WIFSIGNALED
        // assertion reports it.
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << keep << " " << k << " " << status;
      int last = -1;
      while (last < 10 && Exists(Frame(s, last + 1))) ++last;
      // The run must reach at least the keep frame, and no frame may exist above the first gap.
      EXPECT_GE(last, keep) << keep << " " << k;
      for (int i = last + 1; i <= 10; ++i) EXPECT_FALSE(Exists(Frame(s, i))) << keep << " " << k << ": " << i;
    }
  }
}

TEST_F(EditActions, FlushCancelDeletesNothingButStillGoesToTimeZero) {
  TetraProcObj* s = SolvedSystem();
  s->pblock2->SetValue(kFluidKeepUntil, 0, 3);
  ip()->SetTime(8 * 160, false);
  // Queues Cancel as the answer to the next message box, so the flush's question is refused.
  vorel::host::QueueMessageBoxAnswer(IDCANCEL);
  Run(kCmdFlushAnimation);
  EXPECT_EQ(vorel::host::MessageBoxLog().size(), 1u);
  for (int i = 0; i <= 10; ++i) EXPECT_TRUE(Exists(Frame(s, i)) && Exists(Mesh(s, i))) << i;
  EXPECT_EQ(s->engine.lastSolved, 10);
  EXPECT_EQ(Int(s->pblock2, kFluidKeepUntil), 3);
  // Cancel keeps every file, but time still returns to 0.
  EXPECT_EQ(ip()->GetTime(), 0);
}

TEST_F(EditActions, KeepUntilOutsideTheSolvedFramesIsSafe) {
  TetraProcObj* s = SolvedSystem();
  // At or beyond the last solved frame (the tables end at 9999): nothing to
  // flush, no question, no restart from a frame that does not exist.
  for (int k : {10, 9999, 50000}) {
    // 10 is the last solved frame, 9999 is the tables' last frame and 50000 is beyond the tables.
    // Each must do nothing and show no box.
    s->pblock2->SetValue(kFluidKeepUntil, 0, k);
    Run(kCmdFlushAnimation);
    EXPECT_TRUE(vorel::host::MessageBoxLog().empty()) << k;
    EXPECT_EQ(s->engine.lastSolved, 10) << k;
    for (int i = 0; i <= 10; ++i) EXPECT_TRUE(Exists(Frame(s, i))) << k << " " << i;
  }
  // Below -1 means what -1 means: everything goes and the engine resets.
  s->pblock2->SetValue(kFluidKeepUntil, 0, -7);
  Run(kCmdFlushAnimation);
  EXPECT_EQ(LastBoxText(), "All cached data will be deleted!" + InFolder(s));
  EXPECT_LE(s->engine.lastSolved, 0);  // the time change may take frame 0 again
  for (int i = 1; i <= 10; ++i) EXPECT_FALSE(Exists(Frame(s, i))) << i;
}

TEST_F(EditActions, FlushesRefuseWhileTimeIsHeldOrWithoutASystem) {
  TetraProcObj* s = SolvedSystem();
  // With time held, both flushes return before asking anything. Afterwards, calls with a null
  // system must also show nothing.
  s->engine.isHoldingTime = true;
  Run(kCmdFlushAnimation);
  Run(kCmdFlushSurface);
  s->engine.isHoldingTime = false;
  EXPECT_TRUE(vorel::host::MessageBoxLog().empty());
  EXPECT_TRUE(Exists(Frame(s, 10)) && Exists(Mesh(s, 10)));
  FlushAnimation(nullptr);
  FlushSurfaceCache(nullptr);
  EXPECT_TRUE(vorel::host::MessageBoxLog().empty());
}

TEST_F(EditActions, SurfaceFlushOverTheWholeRangeForgetsMeshesOnlyOnOk) {
  TetraProcObj* s = SolvedSystem();
  FluidEngine& e = s->engine;
  // Marks every frame meshed, so the flush has flags as well as files to clear.
  for (int i = 0; i <= 10; ++i) e.frameMeshed[size_t(i)] = 1;
  e.lastMeshed = 10;
  // The first press is cancelled and must change nothing. The second press has no queued answer
  // and proceeds, as the unanswered flushes above do.
  vorel::host::QueueMessageBoxAnswer(IDCANCEL);
  Run(kCmdFlushSurface);
  EXPECT_EQ(LastBoxText(), "All cached surface data will be deleted!" + InFolder(s));
  EXPECT_EQ(e.lastMeshed, 10);  // Cancel changes nothing
  for (int i = 0; i <= 10; ++i) EXPECT_TRUE(e.frameMeshed[size_t(i)] && Exists(Mesh(s, i))) << i;
  Run(kCmdFlushSurface);
  EXPECT_EQ(e.lastMeshed, -1);
  for (int i = 0; i <= 10; ++i) EXPECT_FALSE(e.frameMeshed[size_t(i)] || Exists(Mesh(s, i))) << i;
  // A surface flush deletes only meshes; every particle frame stays.
  for (int i = 0; i <= 10; ++i) EXPECT_TRUE(Exists(Frame(s, i))) << i;
}

TEST_F(EditActions, SurfaceFlushOverALimitedRangeKeepsLastMeshed) {
  TetraProcObj* s = SolvedSystem();
  FluidEngine& e = s->engine;
  for (int i = 0; i <= 10; ++i) e.frameMeshed[size_t(i)] = 1;
  e.lastMeshed = 10;
  // Turning off the entire range makes the mesher's own start and stop frames apply, so only
  // surfaces 3..6 go. Frames 7..10 keep theirs, and lastMeshed stays 10.
  s->pblock2->SetValue(kFluidEntireAnimationRange, 0, 0);
  s->pblock2->SetValue(kFluidStartFrameMesher, 0, 3);
  s->pblock2->SetValue(kFluidStopFrameMesher, 0, 6);
  Run(kCmdFlushSurface);
  EXPECT_EQ(LastBoxText(), "Surface data from frame 3 to frame 6 will be deleted!" + InFolder(s));
  EXPECT_EQ(e.lastMeshed, 10);
  for (int i = 0; i <= 10; ++i) {
    const bool kept = i < 3 || i > 6;
    EXPECT_EQ(Exists(Mesh(s, i)), kept) << i;
    EXPECT_EQ(e.frameMeshed[size_t(i)] != 0, kept) << i;
  }
}

TEST_F(EditActions, SourceTogglesChangeOnlyTheSelectedSlots) {
  TetraProcObj* s = MakeSystem();
  SetCurrentSystem(s);
  AddSource(s);
  AddSource(s);
  FluidEngine& e = s->engine;
  ASSERT_EQ(e.sourceCount, 2);
  IParamBlock2* a = e.sourceObjects[0]->SourceParamBlock();
  IParamBlock2* b = e.sourceObjects[1]->SourceParamBlock();
  // The starting values are recorded so the toggles can be checked as inversions, whatever
  // defaults the sources were created with.
  const int disabledA = Int(a, kEmitDisableSource), disabledB = Int(b, kEmitDisableSource);
  const int randomB = Int(b, kEmitRandomEmission);
  ip()->ClearNodeSelection();
  // Only the second emitter is selected, so the first one's flags must stay as they were.
  ip()->SelectNode(e.sourceNodes[1]);
  Run(kCmdStartStopEmitting);
  EXPECT_EQ(Int(a, kEmitDisableSource), disabledA);
  EXPECT_EQ(Int(b, kEmitDisableSource), !disabledB);
  // Three presses, an odd number, leave the random-emission flag inverted.
  Run(kCmdRandomEmission);
  Run(kCmdRandomEmission);
  Run(kCmdRandomEmission);
  EXPECT_EQ(Int(b, kEmitRandomEmission), !randomB);
  EXPECT_EQ(Int(a, kEmitDisableSource), disabledA);
}

TEST_F(EditActions, EmitterSettingsReachOnlyRealSelectedEmitters) {
  TetraProcObj* s = MakeSystem();
  SetCurrentSystem(s);
  AddSource(s);
  AddSource(s);
  FluidEngine& e = s->engine;
  INode* first = e.sourceNodes[0];
  INode* second = e.sourceNodes[1];
  // The first emitter's name starts with the 13-character "VorelParticle" prefix, which the
  // impostor box below copies.
  ASSERT_EQ(std::string(first->GetName()).compare(0, 13, "VorelParticle"), 0);
  // A user object carrying the emitter's name, and an emitter under another name.
  INode* impostor = ip()->CreateObjectNode(new GenBoxObject(), "VorelParticleBox");
  second->SetName("MyEmitter");
  ip()->ClearNodeSelection();
  ip()->SelectNode(impostor, 0);
  ip()->SelectNode(first, 0);
  ip()->SelectNode(second, 0);
  Run(kCmdLookTicks);
  Run(kCmdRenderTetrahedron);
  Run(kCmdFacingSurface);
  IParamBlock2* a = e.sourceObjects[0]->SourceParamBlock();
  IParamBlock2* b = e.sourceObjects[1]->SourceParamBlock();
  EXPECT_EQ(Int(a, kEmitDisplayType), 2);
  EXPECT_EQ(Int(a, kEmitRenderType), 0);
  EXPECT_EQ(Int(a, kEmitFacingOrientation), 2);
  EXPECT_NE(Int(b, kEmitDisplayType), 2);
  EXPECT_NE(Int(b, kEmitFacingOrientation), 2);
  Run(kCmdLookInstances);
  EXPECT_EQ(Int(a, kEmitDisplayType), 3);
  // Under a modifier stack the emitter is still found through its base object.
  first->SetObjectRef(CreateDerivedObject(first->GetObjectRef()));
  Run(kCmdLookDots);
  EXPECT_EQ(Int(a, kEmitDisplayType), 1);
  // Without a current system nothing changes.
  SetCurrentSystem(nullptr);
  ip()->ClearNodeSelection();
  ip()->SelectNode(first, 0);
  // With no current system, selecting the emitter still leads the command back to its system, so
  // its display type changes.
  Run(kCmdLookDrops);  // the selection names the system again
  EXPECT_EQ(Int(a, kEmitDisplayType), 0);
  // RunEditAction returns true for a command it owns even when there is no system, but then
  // changes nothing. It returns false for ids it does not handle, such as the object manager note
  // and Go.
  EXPECT_TRUE(RunEditAction(kCmdLookDots, nullptr));  // its command, but no system: nothing
  EXPECT_EQ(Int(a, kEmitDisplayType), 0);
  EXPECT_FALSE(RunEditAction(kCmdObjectManagerNote, s));
  EXPECT_FALSE(RunEditAction(kCmdGo, s));
}

TEST_F(EditActions, RenderTypesShowTheFacingButtonInTheEmittersOrientation) {
  TetraProcObj* s = MakeSystem();
  SetCurrentSystem(s);
  AddSource(s);
  CreateToolbar(0);
  ASSERT_NE(ToolbarWindow(), nullptr);
  IParamBlock2* a = s->engine.sourceObjects[0]->SourceParamBlock();
  // Orientation 1 is set first, so the flyout check shows that the facing button follows the
  // emitter's own value.
  a->SetValue(kEmitFacingOrientation, 0, 1);
  ip()->ClearNodeSelection();
  ip()->SelectNode(s->engine.sourceNodes[0]);
  Run(kCmdRenderFacing);
  EXPECT_EQ(Int(a, kEmitRenderType), 1);
  EXPECT_TRUE(FacingButtonPresent());
  EXPECT_EQ(FlyoutOf(kTbFacing), 1);
  a->SetValue(kEmitFacingOrientation, 0, 2);
  // Instanced rendering keeps the facing button, and its flyout now follows the emitter's
  // orientation 2.
  Run(kCmdRenderInstanced);
  EXPECT_EQ(Int(a, kEmitRenderType), 3);
  EXPECT_EQ(FlyoutOf(kTbFacing), 2);
  // Rendering nothing removes the facing button, which the item count below shows.
  Run(kCmdRenderNothing);
  EXPECT_EQ(Int(a, kEmitRenderType), 2);
  ICustToolbar* tb = GetICustToolbar(ToolbarWindow());
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->GetNumItems(), 29);  // one facing button, one separator
  ReleaseICustToolbar(tb);
  // The toolbar's flyout runs the same command.
  TBMsgHandler h;
  // Setting the flyout to entry 1 and sending WM_COMMAND for the render button does what a user's
  // flyout choice does. It stores render type 1, as kCmdRenderFacing did above.
  SetRenderTypeButtonState(1);
  h.ProcessMessage(WM_COMMAND, MAKEWPARAM(kTbRender, 0), 0);
  EXPECT_EQ(Int(a, kEmitRenderType), 1);
}

TEST_F(EditActions, ClipBoxIsCreatedOnceThenShownAndHidden) {
  TetraProcObj* s = MakeSystem();
  SetCurrentSystem(s);
  CreateToolbar(0);
  ASSERT_EQ(ClipBoxCount(), 0);
  // Reset first, so the check shows that creating the clip box requested a source refresh.
  SourcesNeedRefresh = 0;
  Run(kCmdClipBox);
  ASSERT_EQ(ClipBoxCount(), 1);
  INode* box = ip()->GetINodeByName("VorelClip");
  EXPECT_FALSE(box->IsHidden());
  EXPECT_TRUE(Checked(kTbClipBox));
  EXPECT_EQ(SourcesNeedRefresh, 1);
  // The second run hides the box instead of deleting it, unchecks the button and stores 0 in the
  // show parameter.
  Run(kCmdClipBox);
  EXPECT_EQ(ClipBoxCount(), 1);
  EXPECT_TRUE(box->IsHidden());
  EXPECT_FALSE(Checked(kTbClipBox));
  EXPECT_EQ(Int(s->pblock2, kFluidShowClipBox), 0);
  // A toolbar click runs the same toggle: the same single box is shown again, and the button and
  // parameter return to on.
  TBMsgHandler().ProcessMessage(WM_COMMAND, MAKEWPARAM(kTbClipBox, 0), 0);
  EXPECT_EQ(ClipBoxCount(), 1);
  EXPECT_FALSE(box->IsHidden());
  EXPECT_TRUE(Checked(kTbClipBox));
  EXPECT_EQ(Int(s->pblock2, kFluidShowClipBox), 1);
}

TEST_F(EditActions, SizeOnSolitudeTogglesOnceForEveryEmitter) {
  TetraProcObj* s = MakeSystem();
  SetCurrentSystem(s);
  AddSource(s);
  AddSource(s);
  CreateToolbar(0);
  FluidEngine& e = s->engine;
  const int before = e.sizeOnSolitude;
  ip()->ClearNodeSelection();
  ip()->SelectNode(e.sourceNodes[0], 0);
  ip()->SelectNode(e.sourceNodes[1], 0);
  Run(kCmdSizeOnSolitude);
  // One press sets the system flag, every emitter's parameter and the toolbar button to the same
  // inverted value.
  EXPECT_EQ(e.sizeOnSolitude, !before);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Int(e.sourceObjects[size_t(i)]->SourceParamBlock(), kEmitSizeOnSolitude), !before) << i;
  EXPECT_EQ(Checked(kTbSolitude), !before);
  Run(kCmdSizeOnSolitude);
  EXPECT_EQ(e.sizeOnSolitude, before);
  // before != 0 turns the stored int into a bool before comparing it with the button's state.
  EXPECT_EQ(Checked(kTbSolitude), before != 0);
}

TEST_F(EditActions, EnableSurfaceFlipsShowMeshAndTheButtonTogether) {
  TetraProcObj* s = SolvedSystem();
  CreateToolbar(0);
  const int before = Int(s->pblock2, kFluidShowMesh);
  Run(kCmdEnableSurface);
  EXPECT_EQ(Int(s->pblock2, kFluidShowMesh), !before);
  EXPECT_EQ(Checked(kTbSurface), !before);
  Run(kCmdEnableSurface);
  EXPECT_EQ(Int(s->pblock2, kFluidShowMesh), before);
  EXPECT_EQ(Checked(kTbSurface), before != 0);
}

TEST_F(EditActions, EnableSurfaceBuildsNoFrameOutsideTheSolvedTables) {
  TetraProcObj* s = SolvedSystem();
  s->pblock2->SetValue(kFluidShowMesh, 0, 0);
  // Widens the animation range to 20000 frames so the time can be set past the tables' 10000
  // frames.
  ip()->SetAnimRange(Interval(0, 20000 * 160));
  // Beyond the solved frames and beyond the tables' 10000 frames.
  for (int frame : {15, 12000}) {
    ip()->SetTime(frame * 160, false);
    // Frame 12000 has no table slot, so the removal uses frame 0's mesh path. Either way,
    // switching the surface on must not build a mesh for the current frame.
    std::remove(Mesh(s, frame < 10000 ? frame : 0).c_str());
    Run(kCmdEnableSurface);
    EXPECT_EQ(Int(s->pblock2, kFluidShowMesh), 1);
    if (frame < 10000) {
      // frameMeshed is indexed only for frames inside the tables.
      EXPECT_FALSE(s->engine.frameMeshed[size_t(frame)]);
    }
    EXPECT_FALSE(Exists(Mesh(s, frame))) << frame;
    // Switches the surface back off, so each pass starts with ShowMesh at 0.
    Run(kCmdEnableSurface);
  }
}

TEST_F(EditActions, AddSourceCreatesAnEmitterOfTheCurrentSystem) {
  TetraProcObj* s = MakeSystem();
  ip()->SelectNode(s->node);
  // Selecting the system node makes it the current system for the command.
  Run(kCmdAddSource);
  ASSERT_EQ(s->engine.sourceCount, 1);
  EXPECT_NE(s->engine.sourceNodes[0], nullptr);
  SetCurrentSystem(nullptr);
  ip()->ClearNodeSelection();
  Run(kCmdAddSource);  // no system: nothing
  EXPECT_EQ(s->engine.sourceCount, 1);
}

TEST_F(EditActions, NewVorelSetsTheToolbarFromTheIniDefaults) {
  // RunNewVorel builds a system and its toolbar from the ini defaults.
  TetraProcObj* s = RunNewVorel();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(ToolbarWindow(), nullptr);  // the ini shows the toolbar by default
  EXPECT_TRUE(Checked(kTbClipBox));     // the new clip box is shown
  EXPECT_EQ(Int(s->pblock2, kFluidShowClipBox), 1);  // and its parameter says so
  EXPECT_EQ(Checked(kTbSurface), Int(s->pblock2, kFluidShowMesh) != 0);
  EXPECT_EQ(FlyoutOf(kTbRender), s->engine.defaults.renderType);
  EXPECT_EQ(FlyoutOf(kTbLook), s->engine.defaults.particleLook);
  EXPECT_FALSE(FacingButtonPresent());

  // The defaults are changed and the toolbar rebuilt. Render type 1 brings the facing button with
  // flyout 0, and solitude sizing checks its button.
  PluginDefaults& d = s->engine.defaults;
  d.renderType = 1;
  d.particleLook = 3;
  d.sizeDependsOnSolitude = 1;
  SetToolbarForNewSystem(s);
  EXPECT_TRUE(FacingButtonPresent());
  EXPECT_EQ(FlyoutOf(kTbFacing), 0);
  EXPECT_EQ(FlyoutOf(kTbRender), 1);
  EXPECT_EQ(FlyoutOf(kTbLook), 3);
  EXPECT_TRUE(Checked(kTbSolitude));
  // Render type 2 leaves the facing button out again.
  d.renderType = 2;
  SetToolbarForNewSystem(s);
  EXPECT_FALSE(FacingButtonPresent());
}

TEST_F(EditActions, NewVorelWithoutTheIniToolbarBuildsNone) {
  TetraProcObj* s = MakeSystem();
  // With showToolbar 0, no toolbar window is created at all.
  s->engine.defaults.showToolbar = 0;
  SetToolbarForNewSystem(s);
  EXPECT_EQ(ToolbarWindow(), nullptr);
}

TEST_F(EditActions, ALoadedSceneSetsTheToolbarFromItsFlagAndParameters) {
  TetraProcObj* s = MakeSystem();
  // After a load, the saved toolbarShown flag decides whether the toolbar shows, and the system's
  // parameters decide the states of its buttons.
  s->toolbarShown = true;
  s->pblock2->SetValue(kFluidShowClipBox, 0, 1);
  s->pblock2->SetValue(kFluidShowMesh, 0, 0);
  SetToolbarAfterLoad(s);
  ASSERT_NE(ToolbarWindow(), nullptr);
  EXPECT_TRUE(Checked(kTbClipBox));
  EXPECT_FALSE(Checked(kTbSurface));
  // With the flag off, the toolbar frame still exists but is hidden.
  s->toolbarShown = false;
  SetToolbarAfterLoad(s);
  ICUIFrame* f = GetCUIFrameMgr()->GetICUIFrame(kToolbarFrameName);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(IsWindowVisible(f->GetHwnd()));
  ReleaseICUIFrame(f);
}

TEST_F(EditActions, LogAndHelpNeedASystem) {
  // Clears the record of started programs, so only launches from this test are counted.
  vorel::host::ClearStartedPrograms();
  SetCurrentSystem(nullptr);
  Run(kCmdOpenLog);
  Run(kCmdHelp);
  EXPECT_TRUE(vorel::host::StartedPrograms().empty());
  TetraProcObj* s = MakeSystem();
  ip()->SelectNode(s->node);
  Run(kCmdOpenLog);
  Run(kCmdHelp);
  auto started = vorel::host::StartedPrograms();
  ASSERT_EQ(started.size(), 2u);
  // The log opens in notepad with a command line that names Vorel.log; help starts through "hh".
  EXPECT_EQ(started[0].args.at(0), "notepad");
  EXPECT_NE(started[0].commandLine.find("Vorel.log"), std::string::npos);
  EXPECT_EQ(started[1].args.at(0), "hh");
  vorel::host::ClearStartedPrograms();
}

// A stand-in for the separately built particle wrapper: it records the
// nodes handed to it, and may answer no interface at all.
std::vector<INode*> WrapperAdds;
// When false, the wrapper object answers no blob-node interface, so the command must skip adding
// nodes.
bool WrapperAnswers = true;

// Reports the wrapper's class id and, while WrapperAnswers is set, hands out its IBlobNode.
// addNode records each node it is given, and every other interface method does nothing.
class FakeWrapper : public GenBoxObject, public IBlobNode {
 public:
  Class_ID ClassID() override { return PELLIQOR_CLASS_ID(); }
  BaseInterface* GetInterface(Interface_ID id) override {
    if (WrapperAnswers && id == BLOBNODE_INTERFACE_ID()) return static_cast<IBlobNode*>(this);
    return GenBoxObject::GetInterface(id);
  }
  FPInterfaceDesc* GetDesc() override { return nullptr; }
  void addNode(INode* node) override { WrapperAdds.push_back(node); }
  void removeNode(INode*) override {}
  void addPFnode(INode*) override {}
  void removePFnode(INode*) override {}
  void pick() override {}
  void add() override {}
  void addPF() override {}
};

// The descriptor lets the command create the wrapper by its class id. It is registered only for
// the length of the test that uses it.
class FakeWrapperDesc : public ClassDesc {
 public:
  int IsPublic() override { return 0; }
  Animatable* Create(bool) override { return new FakeWrapper(); }
  const char* ClassName() override { return "FakeWrapper"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return PELLIQOR_CLASS_ID(); }
  const char* Category() override { return ""; }
};

TEST_F(EditActions, WrapperGetsTheSelectionInOrderThroughItsInterface) {
  FakeWrapperDesc desc;
  ClassDirectory::Get().AddClass(&desc);
  INode* a = ip()->CreateObjectNode(new GenBoxObject(), "sprayA");
  INode* b = ip()->CreateObjectNode(new GenBoxObject(), "sprayB");
  // Counts scene nodes whose object carries the wrapper's class id.
  auto wrappers = [] {
    int n = 0;
    for (INode* node : ip()->AllNodes())
      if (node->GetObjectRef() && node->GetObjectRef()->ClassID() == PELLIQOR_CLASS_ID()) ++n;
    return n;
  };
  SetCurrentSystem(nullptr);  // the command needs no fluid system
  WrapperAdds.clear();
  WrapperAnswers = true;
  // b is selected first, then a is added without clearing the selection. The expected order {b, a}
  // shows that nodes reach addNode in selection order.
  ip()->SelectNode(b);
  ip()->SelectNode(a, 0);
  Run(kCmdNewPelliqor);
  EXPECT_EQ(wrappers(), 1);
  EXPECT_EQ(WrapperAdds, (std::vector<INode*>{b, a}));
  // An empty selection still makes an (empty) wrapper.
  ip()->ClearNodeSelection();
  Run(kCmdNewPelliqor);
  EXPECT_EQ(wrappers(), 2);
  EXPECT_EQ(WrapperAdds.size(), 2u);
  // An object that does not answer the interface is left alone.
  WrapperAnswers = false;
  ip()->SelectNode(a);
  Run(kCmdNewPelliqor);
  EXPECT_EQ(wrappers(), 3);
  EXPECT_EQ(WrapperAdds.size(), 2u);
  // The scene is reset before the descriptor is removed, so the wrapper nodes go while their class
  // is still registered. The global is then restored for other tests.
  ip()->ResetScene();
  ClassDirectory::Get().RemoveClass(&desc);
  WrapperAnswers = true;
}

}  // namespace
