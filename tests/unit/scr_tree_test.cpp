// Parse-tree nodes, walks, regeneration and the growable array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrs/sql_tree.h"

namespace {

// Three-byte codes that stand for a node's first and second child in a template. SCR_TreeRegen
// puts the child's text in their place. Each stays a string literal of its own, so a hex digit in
// the next literal can't run into the last escape.
#define ARG1 "\xff\x01\x01"
#define ARG2 "\xff\x01\x02"

// Owns a tree for one test. The destructor also runs when a failed ASSERT leaves the test early,
// so the nodes are freed on that path too.
struct TreeHolder {
  SCR_NODE *root = nullptr;
  ~TreeHolder() { SCR_TreeFree(&root, SCR_NodeFreeTexts); }
};

// Shared by the tests that count destructor calls, so it must be set to 0 before each count.
int g_destroyed;
void count_destroy(void *) { g_destroyed++; }

TEST(DynArray, GrowsByTenAndKeepsElementsInOrder) {
  DA *a = DA_Create(sizeof(int));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->capacity, 10u);
  // The first ten appends fill the initial capacity. The eleventh makes the array grow from 10 to
  // 20.
  for (int i = 0; i < 11; i++) ASSERT_EQ(DA_Append(a, &i), 1);
  EXPECT_EQ(a->count, 11u);
  EXPECT_EQ(a->capacity, 20u);
  // Reading back all elements after the growth shows that the first ten kept their values and
  // order.
  for (uint32_t i = 0; i < 11; i++)
    EXPECT_EQ(*static_cast<int *>(DA_At(a, i)), static_cast<int>(i));
  DA_Free(&a, nullptr);
  EXPECT_EQ(a, nullptr);
}

TEST(DynArray, RejectsBadArguments) {
  EXPECT_EQ(DA_Create(0), nullptr);
  DA *ints = DA_Create(sizeof(int));
  DA *longs = DA_Create(sizeof(long long));
  int v = 7;
  ASSERT_EQ(DA_Append(ints, &v), 1);
  EXPECT_EQ(DA_Append(ints, nullptr), 0);
  EXPECT_EQ(DA_Append(nullptr, &v), 0);
  // Different element sizes: nothing is appended.
  EXPECT_EQ(DA_AppendAll(longs, ints), 0);
  EXPECT_EQ(longs->count, 0u);
  // Appending an array to itself copies each element once.
  EXPECT_EQ(DA_AppendAll(ints, ints), 1);
  EXPECT_EQ(ints->count, 2u);
  DA_Free(&ints, nullptr);
  DA_Free(&longs, nullptr);
  DA *none = nullptr;
  DA_Free(&none, count_destroy);  // an empty holder is accepted
  DA_Free(nullptr, nullptr);
  EXPECT_EQ(none, nullptr);
}

TEST(DynArray, RemoveAtShiftsAndCallsTheDestructorOnce) {
  DA *a = DA_Create(sizeof(int));
  for (int i = 0; i < 4; i++) DA_Append(a, &i);
  g_destroyed = 0;
  // Valid indexes run from 0 to count - 1, so with four elements index 4 is refused and the
  // destructor isn't called.
  EXPECT_EQ(DA_RemoveAt(a, 4, count_destroy), 0);  // index == count
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(DA_RemoveAt(a, 1, count_destroy), 1);
  EXPECT_EQ(g_destroyed, 1);
  ASSERT_EQ(a->count, 3u);
  // Removing index 1 from 0, 1, 2, 3 leaves 0, 2, 3, so the later elements each move down one
  // place.
  EXPECT_EQ(*static_cast<int *>(DA_At(a, 1)), 2);
  EXPECT_EQ(*static_cast<int *>(DA_At(a, 2)), 3);
  g_destroyed = 0;
  // The destructor runs once for each of the three elements still in the array, not for the one
  // already removed.
  DA_Free(&a, count_destroy);
  EXPECT_EQ(g_destroyed, 3);
}

TEST(TreeRegen, ExpandsTemplatesBottomUp) {
  EXPECT_EQ(SCR_TreeRegen(nullptr), 0);

  TreeHolder leaf;
  leaf.root = SCR_LeafNew(10, "abc");
  EXPECT_EQ(SCR_TreeRegen(leaf.root), 1);
  EXPECT_STREQ(leaf.root->text, "abc");

  TreeHolder t;
  SCR_NODE *a = SCR_LeafNew(14, "a = 1");
  SCR_NODE *b = SCR_LeafNew(14, "b = 2");
  SCR_NODE *and_node = SCR_NodeNew(68, ARG1 " AND " ARG2, 2, a, b);
  SCR_NODE *c = SCR_LeafNew(14, "c = 3");
  // The template names the second child first, so c lands in front of and_node. The brackets
  // belong to the template and enclose only c.
  t.root = SCR_NodeNew(68, "(" ARG2 ") OR " ARG1, 2, and_node, c);
  ASSERT_NE(t.root, nullptr);
  // An inner node has no text until regeneration builds it from the children's texts.
  EXPECT_STREQ(t.root->text, "");
  ASSERT_EQ(SCR_TreeRegen(t.root), 1);
  EXPECT_STREQ(and_node->text, "a = 1 AND b = 2");
  EXPECT_STREQ(t.root->text, "(c = 3) OR a = 1 AND b = 2");

  // A node made a leaf keeps the text it was given; its ancestors are
  // rebuilt around it.
  ASSERT_EQ(SCR_NodeSetText(and_node, SCR_MARKER), 1);
  SCR_NodeMakeLeaf(and_node);
  EXPECT_EQ(and_node->nchild, 0);
  ASSERT_EQ(SCR_TreeRegen(t.root), 1);
  EXPECT_STREQ(t.root->text, "(c = 3) OR " SCR_MARKER);
}

TEST(TreeRegen, UserBytesInLeavesAreNeverTemplateCodes) {
  TreeHolder t;
  // The first leaf holds the same bytes as ARG2. If inserted text were scanned again, they would
  // be replaced by the second child's "1".
  t.root =
      SCR_NodeNew(23, ARG1 " + " ARG2, 2, SCR_LeafNew(32, "'\xff\x01\x02'"), SCR_LeafNew(32, "1"));
  ASSERT_EQ(SCR_TreeRegen(t.root), 1);
  EXPECT_STREQ(t.root->text, "'\xff\x01\x02' + 1");
}

TEST(TreeRegen, HandlesListsFarLongerThanTheStacks) {
  // A left-recursive list of 21,000 items (as an IN or VALUES list makes):
  // regeneration, walks and freeing must not recurse or overflow.
  TreeHolder t;
  t.root = SCR_NodeNew1(99, ARG1, SCR_LeafNew(98, "0"));
  for (int i = 1; i < 21000; i++) {
    // The old root becomes the first child of the new one, so the depth grows by one with each
    // item.
    t.root = SCR_NodeNew(99, ARG1 "," ARG2, 2, t.root, SCR_LeafNew(98, "1"));
    ASSERT_NE(t.root, nullptr);
  }
  ASSERT_EQ(SCR_TreeRegen(t.root), 1);
  std::string text = t.root->text;
  // 21,000 one-digit items and 20,999 commas make 41,999 characters.
  EXPECT_EQ(text.size(), 2u * 21000 - 1);
  EXPECT_EQ(text.substr(0, 6), "0,1,1,");
}

// Tree for the walk tests:  1 ( 2 ( 3 ), 4 ( 3 ), 3 )
struct WalkTree : TreeHolder {
  // Borrowed pointers into the tree, which the base class frees through root. The number after n
  // is the node's type, and _3 marks the type 3 child below it.
  SCR_NODE *n2, *n2_3, *n4, *n4_3, *last3;
  WalkTree() {
    n2_3 = SCR_LeafNew(3, "a");
    n2 = SCR_NodeNew1(2, ARG1, n2_3);
    n4_3 = SCR_LeafNew(3, "b");
    n4 = SCR_NodeNew1(4, ARG1, n4_3);
    last3 = SCR_LeafNew(3, "c");
    root = SCR_NodeNew(1, ARG1 ARG2 ARG2, 3, n2, n4, last3);
  }
};

TEST(TreeWalk, FindsFirstInPreOrderAndHonoursExclusion) {
  WalkTree t;
  SCR_NODE *h = t.root;
  EXPECT_EQ(SCR_FindFirst(3, &h), t.n2_3);
  EXPECT_EQ(h, t.n2_3);
  // SCR_FindFirst takes the start node through h and leaves the result there, so h must be reset
  // before the next search.
  h = t.root;
  EXPECT_EQ(SCR_FindFirst(9, &h), nullptr);
  EXPECT_EQ(h, nullptr);

  // Excluding type 2 hides its subtree and every sibling after it.
  SCR_NODE *found = nullptr;
  SCR_WalkPair(t.root, SCR_FindFirstOutsideVisit, 3, 2, &found);
  EXPECT_EQ(found, nullptr);
  found = nullptr;
  // Node 2 comes before node 4 in pre-order, so its type 3 child is found before the exclusion
  // takes effect.
  SCR_WalkPair(t.root, SCR_FindFirstOutsideVisit, 3, 4, &found);
  EXPECT_EQ(found, t.n2_3);
}

TEST(TreeWalk, CollectsBelowWithoutTheNodeItself) {
  WalkTree t;
  DA *nodes = DA_Create(sizeof(SCR_NODE *));
  SCR_CollectBelow(3, t.n2_3, nodes);  // a leaf of the type: nothing
  EXPECT_EQ(nodes->count, 0u);
  SCR_CollectBelow(3, t.root, nodes);
  ASSERT_EQ(nodes->count, 3u);
  EXPECT_EQ(*static_cast<SCR_NODE **>(DA_At(nodes, 0)), t.n2_3);
  EXPECT_EQ(*static_cast<SCR_NODE **>(DA_At(nodes, 1)), t.n4_3);
  EXPECT_EQ(*static_cast<SCR_NODE **>(DA_At(nodes, 2)), t.last3);
  // The array holds only node pointers. No destructor is passed, because the nodes still belong to
  // t.
  DA_Free(&nodes, nullptr);

  nodes = DA_Create(sizeof(SCR_NODE *));
  SCR_WalkPair(t.root, SCR_CollectOutsideVisit, 3, 4, nodes);
  ASSERT_EQ(nodes->count, 1u);  // stops at 4 and what follows it
  EXPECT_EQ(*static_cast<SCR_NODE **>(DA_At(nodes, 0)), t.n2_3);
  DA_Free(&nodes, nullptr);
}

TEST(RegenStack, RefusesOverflowAndEmptyPops) {
  SCR_RegenStack *s = SCR_RegenStackNew(2);
  SCR_NODE a{}, b{}, c{};
  EXPECT_EQ(SCR_RegenStackPop(s), nullptr);
  EXPECT_EQ(SCR_RegenStackTop(s), nullptr);
  EXPECT_EQ(SCR_RegenStackPush(s, &a), 1);
  EXPECT_EQ(SCR_RegenStackPush(s, &b), 1);
  // With a capacity of 2 the third push is refused and changes nothing: b is still on top, and the
  // pops return b, then a.
  EXPECT_EQ(SCR_RegenStackPush(s, &c), 0);
  EXPECT_EQ(SCR_RegenStackTop(s), &b);
  EXPECT_EQ(SCR_RegenStackPop(s), &b);
  EXPECT_EQ(SCR_RegenStackPop(s), &a);
  EXPECT_EQ(SCR_RegenStackPop(s), nullptr);
  SCR_RegenStackFree(s);
}

}  // namespace
