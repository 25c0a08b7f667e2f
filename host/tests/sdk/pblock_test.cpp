/*
 * Exercises the parameter block of a registered TestObject: range clamping on writes but not on
 * defaults, type-checked reads that fail without touching their output, owner notification,
 * stepped keys with validity intervals, node tables, name lookup, undo, and saturation of float
 * values read as ints. Each test starts from a fresh scene holding one TestObject on a node, with
 * animate mode off, and reaches the block through the object's pblock2 pointer. Test classes come
 * from test_classes.h, so the ranges, defaults and ids checked here are whatever that descriptor
 * declares.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "host/core/hostmath.h"
#include "test_classes.h"

using namespace sdktest;

namespace {

// SetUp registers the test class before resetting the scene and creating the object, and turns
// animate mode off so that plain SetValue calls change values instead of adding keys; TearDown
// resets the scene so nodes made in one test never reach the next.
class PBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    ClassDirectory::Get().AddClass(GetTestObjectDesc());
    GetCOREInterface()->ResetScene();
    GetCOREInterface()->SetAnimateMode(false);
    obj = new TestObject();
    node = GetCOREInterface()->CreateObjectNode(obj);
    pb = obj->pblock2;
  }
  void TearDown() override { GetCOREInterface()->ResetScene(); }
  TestObject* obj = nullptr;
  INode* node = nullptr;
  IParamBlock2* pb = nullptr;
};

// The default of -3 comes back unclamped, while every write is clamped: 42 becomes 10, so the
// count tops out at 10; -7.5 and 1e9 become 0 and 100, the rate's two ends.
TEST_F(PBlock, DefaultsAreNotClampedButWritesAre) {
  Interval iv;
  int count = 99;
  ASSERT_TRUE(pb->GetValue(P_COUNT, 0, count, iv));
  EXPECT_EQ(count, -3);  // the declared default, outside its range
  EXPECT_TRUE(pb->SetValue(P_COUNT, 0, 42));
  EXPECT_EQ(pb->GetInt(P_COUNT), 10);
  EXPECT_TRUE(pb->SetValue(P_RATE, 0, -7.5f));
  EXPECT_FLOAT_EQ(pb->GetFloat(P_RATE), 0.0f);
  EXPECT_TRUE(pb->SetValue(P_RATE, 0, 1e9f));
  EXPECT_FLOAT_EQ(pb->GetFloat(P_RATE), 100.0f);
}

// A radio group holds the index of one of its buttons and a check box on or
// off, whatever number a write or a key gives.
TEST_F(PBlock, ChoicesAndSwitchesKeepToTheirButtons) {
  // Each radio group and check box clamps to its button range and does not test for zero: mode is
  // 0..2, so 7 gives 2 and -1 gives 0; flag is 0..1, so 5 gives 1 but -3 gives 0. A float write
  // must land on the same int.
  const struct {
    ParamID id;
    int given, kept;
  } kCases[] = {{P_MODE, 7, 2}, {P_MODE, -1, 0}, {P_MODE, 1, 1}, {P_FLAG, 5, 1}, {P_FLAG, -3, 0}, {P_FLAG, 0, 0}};
  for (const auto& c : kCases) {
    EXPECT_TRUE(pb->SetValue(c.id, 0, c.given));
    EXPECT_EQ(pb->GetInt(c.id), c.kept) << c.id << " " << c.given;
    EXPECT_TRUE(pb->SetValue(c.id, 0, float(c.given)));
    EXPECT_EQ(pb->GetInt(c.id), c.kept) << c.id << " " << c.given << " as a float";
  }
  // A key goes through the same clamp: 9 keyed at 800 reads back as 2.
  EXPECT_TRUE(pb->SetKey(P_MODE, 800, 9));
  EXPECT_EQ(pb->GetInt(P_MODE, 800), 2);
  const ParamDef& mode = pb->GetDesc()->GetParamDef(P_MODE);
  EXPECT_EQ(mode.LimitsText(), "0..2");
  EXPECT_EQ(pb->GetDesc()->GetParamDef(P_FLAG).LimitsText(), "0..1");
  // A string parameter has no range, so its limits text is empty.
  EXPECT_EQ(pb->GetDesc()->GetParamDef(P_NAME).LimitsText(), "");
}

// Each output starts at a sentinel (123, 456, "untouched", the fixture's node); a false return
// must leave every one of them unchanged. The node table is still empty here, so index 3 is out of
// range.
TEST_F(PBlock, FailedReadsLeaveTheOutputAlone) {
  Interval iv;
  float f = 123.0f;
  int i = 456;
  const char* s = "untouched";
  INode* n = node;
  EXPECT_FALSE(pb->GetValue(P_COUNT, 0, f, iv));   // int read as float
  EXPECT_FALSE(pb->GetValue(P_RATE, 0, i, iv));    // float read as int
  EXPECT_FALSE(pb->GetValue(77, 0, i, iv));        // unknown id
  EXPECT_FALSE(pb->GetValue(P_RATE, 0, s, iv));
  EXPECT_FALSE(pb->GetValue(P_NODES, 0, n, iv, 3));  // past the table
  EXPECT_EQ(f, 123.0f);
  EXPECT_EQ(i, 456);
  EXPECT_STREQ(s, "untouched");
  EXPECT_EQ(n, node);
  // Writes are type-checked too: a float into the string parameter and any write to the unknown id
  // 77 return false.
  EXPECT_FALSE(pb->SetValue(P_NAME, 0, 3.0f));
  EXPECT_FALSE(pb->SetValue(77, 0, 1));
}

// The first write logs one change whose id is 0, the rate's; writing the same 9.0 again adds
// nothing. A string write is recorded through LastNotifyParamID.
TEST_F(PBlock, ChangeNotifiesOwnerWithParamIdOnlyWhenValueChanges) {
  obj->log.clear();
  pb->SetValue(P_RATE, 0, 9.0f);
  ASSERT_EQ(obj->log.size(), 1u);
  EXPECT_EQ(obj->log[0], "change pblock part=" + std::to_string(PART_ALL) + " id=0");
  pb->SetValue(P_RATE, 0, 9.0f);
  EXPECT_EQ(obj->log.size(), 1u);
  pb->SetValue(P_NAME, 0, "other");
  EXPECT_EQ(pb->LastNotifyParamID(), P_NAME);
  EXPECT_STREQ(pb->GetStr(P_NAME), "other");
  // The mesh rebuilds after the change.
  obj->Eval(0);
  EXPECT_FLOAT_EQ(obj->mesh.verts[1].x, 9.0f);
}

// Keys hold their value until the next key: at 400 the key from 0 gives 2, valid from negative
// infinity to 799, one tick before the key at 800. At 1000 it is 4, valid 800..1599. Past the last
// key the value is 6; before the first it is 2.
TEST_F(PBlock, StepKeysGiveValuesPerTimeWithValidity) {
  pb->SetKey(P_RATE, 0, 2.0f);
  pb->SetKey(P_RATE, 800, 4.0f);
  pb->SetKey(P_RATE, 1600, 6.0f);
  Interval iv = FOREVER;
  float v = 0;
  ASSERT_TRUE(pb->GetValue(P_RATE, 400, v, iv));
  EXPECT_FLOAT_EQ(v, 2.0f);
  EXPECT_EQ(iv, Interval(TIME_NegInfinity, 799));
  iv = FOREVER;
  pb->GetValue(P_RATE, 1000, v, iv);
  EXPECT_FLOAT_EQ(v, 4.0f);
  EXPECT_EQ(iv, Interval(800, 1599));
  EXPECT_FLOAT_EQ(pb->GetFloat(P_RATE, 5000), 6.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(P_RATE, -100), 2.0f);
  // Animate mode adds keys; outside it the key in effect changes.
  GetCOREInterface()->SetAnimateMode(true);
  // In animate mode the write at 1200 adds a fourth key. Outside it, the write at 1300 replaces
  // the value of the key in effect there, the one at 1200, so 1250 reads 7 while 1000 still reads
  // 4.
  pb->SetValue(P_RATE, 1200, 5.0f);
  GetCOREInterface()->SetAnimateMode(false);
  EXPECT_EQ(pb->NumKeys(P_RATE), 4);
  pb->SetValue(P_RATE, 1300, 7.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(P_RATE, 1250), 7.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(P_RATE, 1000), 4.0f);
}

// Two appends give the table [a, b, a]. Moving b sends the owner a transform-part change carrying
// the table's id, 4. Deleting a nulls both of its entries without shrinking the table and sends
// one change per entry.
TEST_F(PBlock, NodeTablesAppendDeleteAndLoseDeletedNodes) {
  INode* a = GetCOREInterface()->CreateObjectNode(new TestObject(), "a");
  INode* b = GetCOREInterface()->CreateObjectNode(new TestObject(), "b");
  INode* both[2] = {a, b};
  pb->Append(P_NODES, 2, both);
  pb->Append(P_NODES, 1, &a);
  EXPECT_EQ(pb->Count(P_NODES), 3);
  EXPECT_EQ(pb->GetINode(P_NODES, 0, 1), b);
  pb->SetValue(P_RATE, 0, 1.0f);
  obj->log.clear();
  b->SetNodeTM(0, TransMatrix(Point3(1.0f, 0.0f, 0.0f)));  // a table node moves
  ASSERT_EQ(obj->log.size(), 1u);
  EXPECT_EQ(obj->log[0], "change pblock part=" + std::to_string(PART_TM) + " id=4");
  obj->log.clear();
  GetCOREInterface()->DeleteNode(a);
  // Both entries of a are now null and the owner heard of each.
  EXPECT_EQ(pb->Count(P_NODES), 3);
  EXPECT_EQ(pb->GetINode(P_NODES, 0, 0), nullptr);
  EXPECT_EQ(pb->GetINode(P_NODES, 0, 1), b);
  EXPECT_EQ(pb->GetINode(P_NODES, 0, 2), nullptr);
  int changes = 0;
  // Counts only the log lines that begin with "change pblock" and name id 4.
  for (auto& l : obj->log) changes += l.rfind("change pblock", 0) == 0 && l.find("id=4") != std::string::npos;
  EXPECT_EQ(changes, 2);
  // Deleting entry 0 shifts b down to index 0, leaving [b, null]. A delete starting at 5 removes
  // nothing and returns the unchanged count, 2.
  pb->Delete(P_NODES, 0, 1);
  EXPECT_EQ(pb->Count(P_NODES), 2);
  EXPECT_EQ(pb->GetINode(P_NODES, 0, 0), b);
  EXPECT_EQ(pb->Delete(P_NODES, 5, 1), 2);  // out of range: nothing
  pb->SetValue(P_NODES, 0, static_cast<INode*>(nullptr), 0);
  EXPECT_EQ(pb->GetINode(P_NODES, 0, 0), nullptr);
}

TEST_F(PBlock, LookupByInternalNameIsCaseInsensitive) {
  EXPECT_EQ(pb->GetDesc()->FindParamByName("emission rate")->id, P_RATE);
  EXPECT_EQ(pb->GetDesc()->FindParamByName("nope"), nullptr);
  // Rollout 1 is declared to start closed.
  EXPECT_EQ(pb->GetDesc()->FindRollout(1)->flags, APPENDROLL_CLOSED);
}

// Undo reverts both changes made inside the accepted hold, the rate back to 5 and the table back
// to empty. Cancel drops the count write without any undo, returning it to its default of -3.
TEST_F(PBlock, UndoRestoresValuesAndTables) {
  INode* a = GetCOREInterface()->CreateObjectNode(new TestObject(), "a");
  theHold.Begin();
  pb->SetValue(P_RATE, 0, 50.0f);
  pb->Append(P_NODES, 1, &a);
  theHold.Accept("Add selected");
  EXPECT_EQ(theHold.AcceptedNames().back(), "Add selected");
  ASSERT_TRUE(theHold.Undo());
  EXPECT_FLOAT_EQ(pb->GetFloat(P_RATE), 5.0f);
  EXPECT_EQ(pb->Count(P_NODES), 0);
  theHold.Begin();
  pb->SetValue(P_COUNT, 0, 4);
  theHold.Cancel();
  EXPECT_EQ(pb->GetInt(P_COUNT), -3);
}

}  // namespace

// Float values too large for an int (an "unbounded" range end, a typed 3e9,
// a saved scene holding one) keep their int shadow at the int limits instead
// of wrapping to INT_MIN.
TEST_F(PBlock, FloatValuesBeyondTheIntRangeSaturateTheirIntReading) {
  // Sphere radius declares an int range of 0..INT_MAX. Box height written as a float of ±3e9 reads
  // as INT_MAX or INT_MIN instead of wrapping. SaturateToInt maps NaN to 0 and truncates toward
  // zero, so -7.9 gives -7.
  Interface* ip = GetCOREInterface();
  auto* sphere = static_cast<Object*>(ip->CreateInstance(GEOMOBJECT_CLASS_ID, sphereClassID()));
  ASSERT_NE(sphere, nullptr);
  const ParamDef& radius = sphere->GetParamBlock(0)->GetDesc()->GetParamDef(SPHERE_RADIUS);
  EXPECT_EQ(radius.range_hi_i, INT_MAX);
  EXPECT_EQ(radius.range_lo_i, 0);
  sphere->DeleteThis();

  auto* box = static_cast<Object*>(ip->CreateInstance(GEOMOBJECT_CLASS_ID, boxObjectClassID()));
  IParamBlock2* bp = box->GetParamBlock(0);
  EXPECT_TRUE(bp->SetValue(BOXOBJ_HEIGHT, 0, 3e9f));
  EXPECT_EQ(bp->GetInt(BOXOBJ_HEIGHT), INT_MAX);
  EXPECT_TRUE(bp->SetValue(BOXOBJ_HEIGHT, 0, -3e9f));
  EXPECT_EQ(bp->GetInt(BOXOBJ_HEIGHT), INT_MIN);
  box->DeleteThis();
  EXPECT_TRUE(pb->SetValue(P_COUNT, 0, 1e20f));  // clamped to the int range's top
  EXPECT_EQ(pb->GetInt(P_COUNT), 10);
  EXPECT_EQ(SaturateToInt(std::nan("")), 0);
  EXPECT_EQ(SaturateToInt(-7.9), -7);
}
