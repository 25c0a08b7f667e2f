#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/core/interaction.h"
#include "host/sdk/script.h"
#include "test_classes.h"

using namespace sdktest;

namespace {

const std::string kPlugDir = VOREL_TEST_PLUGIN_DIR;
const std::string kPlug = kPlugDir + "/vorel_testplug.so";

// An entry point of a test plug-in the loader has mapped, or null.
template <class Fn>
Fn PlugFunction(const std::string& lib, const char* name) {
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  auto fn = reinterpret_cast<Fn>(dlsym(h, name));
  dlclose(h);
  return fn;
}

std::vector<std::string>* PlugLog() {
  auto fn = PlugFunction<std::vector<std::string>* (*)()>(kPlug, "TestPlugLog");
  return fn ? fn() : nullptr;
}

void LoadTestPlugins() {
  static bool done = false;
  if (done) return;
  done = true;
  std::vector<std::string> errs;
  EXPECT_EQ(PluginManager::Get().LoadFolder(kPlugDir, errs), 1);
  ASSERT_EQ(errs.size(), 2u);  // in name order
  EXPECT_NE(errs[0].find("vorel_testplug_initfail.so: LibInitialize failed"), std::string::npos);
  EXPECT_NE(errs[1].find("0x1F400000"), std::string::npos);  // the old plug-in, refused
}

TEST(Plugins, LoaderRegistersClassesAndRefusesOtherSdkReleases) {
  LoadTestPlugins();
  const auto& libs = PluginManager::Get().Libraries();
  ASSERT_EQ(libs.size(), 1u);
  EXPECT_EQ(libs[0].description, "Vorel test plug-in");
  EXPECT_EQ(libs[0].classes.size(), 2u);
  EXPECT_EQ(ClassDirectory::Get().FindClass(Class_ID(0x01D01D, 1)), nullptr);
  EXPECT_NE(ClassDirectory::Get().FindClassByName("plugblob"), nullptr);
  std::string err;
  EXPECT_FALSE(PluginManager::Get().LoadPlugin(kPlug, err));  // already loaded
  EXPECT_FALSE(PluginManager::Get().LoadPlugin(kPlugDir + "/none.so", err));
  EXPECT_NE(err.find("cannot open"), std::string::npos);
  std::vector<std::string> errs;
  EXPECT_EQ(PluginManager::Get().LoadFolder(kPlugDir + "/missing", errs), 0);
  EXPECT_EQ(errs.size(), 1u);
  EXPECT_TRUE(SdkVersionAccepted(0x2EE02100UL));
  EXPECT_TRUE(SdkVersionAccepted(0x36B02600UL));
}

TEST(Plugins, TheInterfacesUICallsAreHarmlessWithoutAUI) {
  Interface plain;  // what a plug-in holds when no UI layer is linked
  char dir[MAX_PATH] = "/tmp";
  plain.ChooseDirectory(nullptr, "Select", dir);
  EXPECT_STREQ(dir, "");  // as if cancelled
  EXPECT_EQ(plain.PickNode(nullptr, IPoint2{}), nullptr);
  EXPECT_EQ(plain.AddRollupPage(nullptr, "101", nullptr, "Page"), nullptr);
  plain.DeleteRollupPage(nullptr);
  plain.RollupMouseMessage(nullptr, 0x201, 0, 0);
  EXPECT_EQ(plain.GetActiveViewport(), nullptr);
}

TEST(Plugins, ClassesAreRegisteredBeforeLibInitialize) {
  LoadTestPlugins();
  // The plug-in finds its class and the action table it offers from LibInitialize.
  auto report = PlugFunction<const char* (*)()>(kPlug, "TestPlugInitReport");
  ASSERT_NE(report, nullptr);
  EXPECT_STREQ(report(), "class, table");
  // A library whose LibInitialize fails saw its class, which is then taken back.
  auto saw = PlugFunction<int (*)()>(kPlugDir + "/vorel_testplug_initfail.so", "TestInitFailSawOwnClass");
  ASSERT_NE(saw, nullptr);
  EXPECT_EQ(saw(), 1);
  EXPECT_EQ(ClassDirectory::Get().FindClass(Class_ID(0x1F1F1F, 1)), nullptr);
  for (const PluginLibrary& l : PluginManager::Get().Libraries())
    EXPECT_EQ(l.path.find("initfail"), std::string::npos);
}

TEST(Plugins, PluginObjectLivesThroughTimeSaveLoadAndDeletion) {
  LoadTestPlugins();
  Interface* ip = GetCOREInterface();
  ip->ResetScene();
  Animatable* a = ip->CreateInstance(GEOMOBJECT_CLASS_ID, Class_ID(0x51A0B10B, 1));
  ASSERT_NE(a, nullptr);
  auto* blob = static_cast<Object*>(a);
  INode* n = ip->CreateObjectNode(blob, "blob");
  std::vector<std::string>* log = PlugLog();
  ASSERT_NE(log, nullptr);
  log->clear();
  blob->GetParamBlock(0)->SetKey(0, 160, 20.0f);  // "size"
  for (TimeValue t : {0, 160, 320}) ip->SetTime(t, false);
  int built = 0;
  for (auto& l : *log) built += l.rfind("blob built", 0) == 0;
  EXPECT_EQ(built, 2);  // the keyed size changes the mesh once
  std::string path = std::string(VOREL_BINARY_DIR) + "/sdk_plug.vsc";
  ASSERT_TRUE(ip->SaveToFile(path));
  log->clear();
  ASSERT_TRUE(ip->LoadFromFile(path)) << ip->LastFileError();
  ASSERT_GE(log->size(), 2u);
  EXPECT_EQ((*log)[0], "blob destroyed");  // the old scene goes before post-load work
  EXPECT_EQ(log->back(), "blob loaded (loading=1, saved builds 2, note hello, 0 targets)");
  n = ip->GetINodeByName("blob");
  ASSERT_NE(n, nullptr);
  EXPECT_FLOAT_EQ(n->GetObjectRef()->GetParamBlock(0)->GetFloat(0, 200), 20.0f);
  log->clear();
  ip->DeleteNode(n);
  EXPECT_EQ(*log, (std::vector<std::string>{"pre-delete 1 node(s)", "blob destroyed"}));
  // The space warp gives a force field its caller owns.
  auto* wind = static_cast<WSMObject*>(ip->CreateInstance(WSM_OBJECT_CLASS_ID, Class_ID(0x51A0B10B, 2)));
  ForceField* ff = wind->GetForceField(nullptr);
  EXPECT_EQ(ff->Force(0, Point3(), Point3(), 0), Point3(0.0f, 0.0f, -1.0f));
  ff->DeleteThis();
  wind->DeleteThis();
}

TEST(VorelHost, ScriptListsClassesAndAddsCustomAttributes) {
  LoadTestPlugins();
  GetCOREInterface()->ResetScene();
  std::vector<std::string> out;
  vorel_sdk::SceneScript s([&](const std::string& l) { out.push_back(l); });
  ASSERT_TRUE(s.RunLine("classes"));
  bool listed = false;
  for (const std::string& l : out)
    listed = listed || l == "class \"PlugBlob\" (PlugBlob) 0x10 0x51A0B10B:0x00000001 \"Vorel tests\" public";
  EXPECT_TRUE(listed);
  ASSERT_TRUE(s.RunLine("create box crate"));
  // Only custom attribute classes can be added, and only to a node with an object.
  EXPECT_FALSE(s.RunLine("attrib crate PlugBlob"));
  EXPECT_EQ(s.Error(), "no attribute class named \"PlugBlob\"");
  EXPECT_FALSE(s.RunLine("attrib nobody PlugBlob"));
  EXPECT_FALSE(s.RunLine("attrib crate"));
  GetCOREInterface()->ResetScene();
}

TEST(VorelHost, ScriptCommandsInProcess) {
  LoadTestPlugins();
  GetCOREInterface()->ResetScene();
  std::vector<std::string> out;
  vorel_sdk::SceneScript s([&](const std::string& l) { out.push_back(l); });
  EXPECT_TRUE(s.RunLine("create sphere ball"));
  EXPECT_TRUE(s.RunLine("set ball radius 45"));
  EXPECT_TRUE(s.RunLine("set ball hemisphere 0.5"));
  EXPECT_TRUE(s.RunLine("key ball radius 10 20"));
  EXPECT_TRUE(s.RunLine("get ball radius 12"));
  EXPECT_EQ(out.back(), "ball.radius = 20");
  EXPECT_TRUE(s.RunLine("tpf 160"));
  EXPECT_FALSE(s.RunLine("tpf 7"));
  EXPECT_FALSE(s.RunLine("range 5 1"));
  EXPECT_FALSE(s.RunLine("time abc"));
  EXPECT_FALSE(s.RunLine("set ball radius big"));
  EXPECT_FALSE(s.RunLine("create NoSuchClass"));
  EXPECT_FALSE(s.RunLine("frobnicate"));
  EXPECT_FALSE(s.RunLine("set \"ball radius 4"));
  EXPECT_FALSE(s.RunLine("action 1 2"));  // no action tables without the UI layer
  EXPECT_TRUE(s.RunLine("hide ball"));
  EXPECT_TRUE(GetCOREInterface()->GetINodeByName("ball")->IsHidden());
  EXPECT_TRUE(s.RunLine("rotate ball x 90"));
  // Keys the node could not answer for at every time, and frames beyond
  // the host's times (which would wrap to frame 0), are refused.
  EXPECT_FALSE(s.RunLine("keyscale ball 10 2e19 1 1"));
  EXPECT_TRUE(s.RunLine("keymove ball 10 0 0 3e38"));
  EXPECT_FALSE(s.RunLine("keymove ball 20 0 0 -3e38"));
  EXPECT_FALSE(s.RunLine("keymove ball 2147483647 0 0 1"));
  EXPECT_FALSE(s.RunLine("key ball radius -13421773 5"));
  EXPECT_FALSE(s.RunLine("move ball 0 0 3e38"));  // the key at 3e38 would go to 6e38
  EXPECT_EQ(GetCOREInterface()->GetINodeByName("ball")->NumTMKeys(), 2);
  // A particle index is an integer: one beyond int is refused, never cast.
  EXPECT_TRUE(s.RunLine("create 0x51A0B10B:2 wind"));
  EXPECT_TRUE(s.RunLine("force wind 0 0 0 0 0 0 2147483647"));
  EXPECT_FALSE(s.RunLine("force wind 0 0 0 0 0 0 1e10"));
  EXPECT_FALSE(s.RunLine("force wind 0 0 0 0 0 0 2.5"));
  EXPECT_TRUE(s.RunLine("   # only a comment"));
  s.AddCommand("ui", [](const std::string& rest, std::ostream& o, std::string& err) {
    o << "got " << rest << "\nsecond line\n";
    err = "refused";
    return rest != "fail";
  });
  EXPECT_TRUE(s.RunLine("  UI  show \"Dyn params\" 12"));
  EXPECT_EQ(out[out.size() - 2], "got show \"Dyn params\" 12");
  EXPECT_FALSE(s.RunLine("ui fail"));
  EXPECT_EQ(s.Error(), "refused");
  // An answer the box has no button for (Yes to an OK/Cancel question)
  // reached the plug-in as no button could: the command fails and says so.
  s.AddCommand("ask", [](const std::string&, std::ostream&, std::string&) {
    MessageBoxA(nullptr, "Delete?", "t", MB_OKCANCEL);
    return true;
  });
  EXPECT_TRUE(s.RunLine("answer Yes"));
  EXPECT_FALSE(s.RunLine("ask"));
  EXPECT_EQ(s.Error(), "the answer Yes is no button of the box \"Delete?\" (its buttons: OK, Cancel)");
  EXPECT_TRUE(s.RunLine("answer Cancel"));
  EXPECT_TRUE(s.RunLine("ask"));
  std::istringstream in("select ball\nundo\n");
  EXPECT_FALSE(s.Run(in, "t.vhs"));
  EXPECT_EQ(s.Error(), "t.vhs:2: nothing to undo");
  GetCOREInterface()->ResetScene();
}

}  // namespace
