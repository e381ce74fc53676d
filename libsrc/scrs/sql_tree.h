// Parse trees of the SQL analyser: nodes, walks, text regeneration, and the
// growable array in which the analyser and the cursor library hand lists of
// records to each other.
#pragma once

#include <cstddef>
#include <cstdint>

// Growable array of fixed-size elements, copied in by value. The array owns
// its block; what an element points to is freed only by the destructor given
// to DA_Free or DA_RemoveAt.
struct DA {
  uint32_t count;     // elements in use
  uint32_t capacity;  // elements allocated (10 at creation, +10 per growth)
  void *elements;     // one zeroed block of capacity x element size bytes
  uint64_t elsize;    // bytes per element, never 0
};

typedef void (*DA_ElemFree)(void *element);

DA *DA_Create(size_t element_size);
void DA_Free(DA **holder, DA_ElemFree destructor);
int DA_Append(DA *array, const void *element);
int DA_Grow(DA *array);
int DA_AppendAll(DA *target, const DA *source);
int DA_RemoveAt(DA *array, uint32_t index, DA_ElemFree destructor);
// Address of element i (no bounds check beyond a null array).
void *DA_At(const DA *array, uint32_t index);

// One node of a parse tree. A leaf holds the text of its token (or a fixed
// word); an interior node holds a template in which the three bytes
// 0xFF 0x01 n stand for the text of child n, and the text regenerated from it.
struct SCR_NODE {
  SCR_NODE *child;  // first child, none for a leaf
  SCR_NODE *next;   // next sibling
  int32_t type;     // node type number of the grammar
  int32_t nchild;   // number of children
  int32_t ndone;    // scratch counter of SCR_TreeRegen
  char *text;       // owned, zero-terminated
  char *tmpl;       // owned template or none
};

// The three bytes the marking operations put where generated SQL goes.
#define SCR_MARKER "\x01\x01\x01"
#define SCR_MARKER_LEN 3

// At most this many children take part in a regeneration.
#define SCR_MAX_CHILDREN 10

SCR_NODE *SCR_LeafNew(int32_t type, const char *text);
SCR_NODE *SCR_NodeNew(int32_t type, const char *tmpl, int32_t n, ...);
SCR_NODE *SCR_NodeNew1(int32_t type, const char *tmpl, SCR_NODE *child);
void SCR_NodeFreeTexts(SCR_NODE *node);
void SCR_TreeFree(SCR_NODE **holder, void (*destructor)(SCR_NODE *));

// Replaces a node's text (or template) by a copy of the given one; 0 when
// memory runs out (the old string then stays).
int SCR_NodeSetText(SCR_NODE *node, const char *text);
int SCR_NodeSetTemplate(SCR_NODE *node, const char *tmpl);
// Frees a node's children and template, so the node keeps its text through
// every later regeneration.
void SCR_NodeMakeLeaf(SCR_NODE *node);

typedef int (*SCR_Visitor)(SCR_NODE *node, int32_t type, void *user);
typedef int (*SCR_PairVisitor)(SCR_NODE *node, int32_t type, int32_t other, void *user);

void SCR_Walk(SCR_NODE *node, SCR_Visitor visitor, int32_t type, void *user);
void SCR_WalkPair(SCR_NODE *node, SCR_PairVisitor visitor, int32_t type, int32_t other, void *user);
void SCR_WalkOwn(SCR_NODE *node, SCR_Visitor visitor, int32_t type, void *user);

int SCR_FindFirstVisit(SCR_NODE *node, int32_t type, void *user);
int SCR_FindFirstOutsideVisit(SCR_NODE *node, int32_t type, int32_t other, void *user);
int SCR_CollectVisit(SCR_NODE *node, int32_t type, void *user);
int SCR_CollectOutsideVisit(SCR_NODE *node, int32_t type, int32_t other, void *user);

SCR_NODE *SCR_FindFirst(int32_t type, SCR_NODE **holder);
void SCR_CollectBelow(int32_t type, SCR_NODE *node, DA *nodes);

// Fixed-capacity stack of node pointers used by the regeneration.
struct SCR_RegenStack {
  int32_t capacity;
  int32_t top;  // index of the top element, -1 when empty
  SCR_NODE **items;
};

SCR_RegenStack *SCR_RegenStackNew(int32_t capacity);
void SCR_RegenStackFree(SCR_RegenStack *stack);
int SCR_RegenStackPush(SCR_RegenStack *stack, SCR_NODE *node);
SCR_NODE *SCR_RegenStackPop(SCR_RegenStack *stack);
SCR_NODE *SCR_RegenStackTop(SCR_RegenStack *stack);

// Rebuilds the text of every interior node bottom-up. 0 for a none root or
// when the stacks cannot be allocated (texts then stay as they were).
int SCR_TreeRegen(SCR_NODE *root);

// The analyser's two process-wide locks, created once on first use.
void SCR_LocksInit();
void SCR_ParseLock();
void SCR_ParseUnlock();
void SCR_RegenLockEnter();
void SCR_RegenLockLeave();
