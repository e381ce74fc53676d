// Parse-tree nodes, walks and text regeneration of the SQL analyser, and the
// growable array DA.
#include "scrs/sql_tree.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "drv_mys/tmpl_expand.h"
#include "platform/winbase.h"
#include "util/mpl.h"
#include "util/utalloc.h"

// ---------------------------------------------------------------------------
// Growable array

static const uint32_t kDaStep = 10;

DA *DA_Create(size_t element_size) {
  // Bounds the element size so that the first block of kDaStep elements cannot overflow size_t.
  if (element_size == 0 || element_size > SIZE_MAX / kDaStep) return nullptr;
  DA *a = static_cast<DA *>(ut_calloc(1, sizeof(DA)));
  if (!a) return nullptr;
  a->elements = ut_calloc(kDaStep, element_size);
  if (!a->elements) {
    free(a);
    return nullptr;
  }
  a->capacity = kDaStep;
  a->elsize = element_size;
  return a;
}

void DA_Free(DA **holder, DA_ElemFree destructor) {
  if (!holder || !*holder) return;
  DA *a = *holder;
  if (destructor) {
    // The destructor gets the address of the element's slot, so for an array of pointers it
    // receives a pointer to the pointer.
    for (uint32_t i = 0; i < a->count; i++) destructor(DA_At(a, i));
  }
  free(a->elements);
  free(a);
  *holder = nullptr;
}

// Checks no bounds, because DA_Append asks for the slot just past the last element; other callers
// must compare the index with count themselves.
void *DA_At(const DA *array, uint32_t index) {
  if (!array || !array->elements) return nullptr;
  return static_cast<char *>(array->elements) + static_cast<size_t>(index) * array->elsize;
}

// Adds kDaStep slots (10, 20, 30 and so on) by moving the elements to a new zeroed block, so
// addresses obtained from DA_At before the call are invalid after it. On failure the array is
// unchanged.
int DA_Grow(DA *array) {
  if (!array || !array->elements) return 0;
  if (array->capacity > UINT32_MAX - kDaStep) return 0;
  size_t newcap = static_cast<size_t>(array->capacity) + kDaStep;
  if (newcap > SIZE_MAX / array->elsize) return 0;
  void *block = ut_calloc(newcap, array->elsize);
  if (!block) return 0;
  memcpy(block, array->elements, static_cast<size_t>(array->capacity) * array->elsize);
  free(array->elements);
  array->elements = block;
  array->capacity = static_cast<uint32_t>(newcap);
  return 1;
}

int DA_Append(DA *array, const void *element) {
  if (!array || !element) return 0;
  if (array->count == array->capacity && !DA_Grow(array)) return 0;
  memcpy(DA_At(array, array->count), element, array->elsize);
  array->count++;
  return 1;
}

// Both arrays must have the same element size. If an append fails midway, the elements already
// copied stay in the target.
int DA_AppendAll(DA *target, const DA *source) {
  if (!target || !source || target->elsize != source->elsize) return 0;
  // A copy of the count: appending an array to itself copies it once.
  uint32_t n = source->count;
  for (uint32_t i = 0; i < n; i++) {
    if (!DA_Append(target, DA_At(source, i))) return 0;
  }
  return 1;
}

int DA_RemoveAt(DA *array, uint32_t index, DA_ElemFree destructor) {
  if (!array || index >= array->count) return 0;
  char *at = static_cast<char *>(DA_At(array, index));
  if (destructor) destructor(at);
  // Closes the gap and keeps the order: removing index 1 of 5 elements moves the last 3 down by
  // one. The freed last slot is then zeroed, so slots past count hold no stale copy.
  size_t tail = static_cast<size_t>(array->count - index - 1) * array->elsize;
  memmove(at, at + array->elsize, tail);
  array->count--;
  memset(DA_At(array, array->count), 0, array->elsize);
  return 1;
}

// ---------------------------------------------------------------------------
// Nodes

static char *dup_text(const char *text) {
  // A missing text is stored as an empty one, so a null result can only mean that memory ran out.
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(ut_malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// The template stays null, which makes regen_node keep a node's text instead of rebuilding it.
SCR_NODE *SCR_LeafNew(int32_t type, const char *text) {
  SCR_NODE *node = static_cast<SCR_NODE *>(ut_calloc(1, sizeof(SCR_NODE)));
  if (!node) return nullptr;
  node->type = type;
  node->text = dup_text(text);
  if (!node->text) {
    free(node);
    return nullptr;
  }
  return node;
}

// A null child, such as one whose own creation failed, makes the new node fail too, so a series of
// nested calls needs one check at the end. The children are linked only after all allocations
// succeeded; on failure they are untouched and still the caller's.
static SCR_NODE *node_new_v(int32_t type, const char *tmpl, int32_t n, SCR_NODE **kids) {
  if (n < 0) return nullptr;
  for (int32_t i = 0; i < n; i++) {
    if (!kids[i]) return nullptr;
  }
  SCR_NODE *node = SCR_LeafNew(type, "");
  if (!node) return nullptr;
  node->tmpl = dup_text(tmpl);
  if (!node->tmpl) {
    SCR_NodeFreeTexts(node);
    free(node);
    return nullptr;
  }
  node->nchild = n;
  // Overwrites each child's sibling link, so a child must not be the head of a list that is still
  // needed.
  for (int32_t i = 0; i < n; i++) kids[i]->next = (i + 1 < n) ? kids[i + 1] : nullptr;
  node->child = n > 0 ? kids[0] : nullptr;
  return node;
}

SCR_NODE *SCR_NodeNew(int32_t type, const char *tmpl, int32_t n, ...) {
  // The count is checked before the arguments are read, since they go into an array of fixed size.
  if (n < 0 || n > SCR_MAX_CHILDREN) return nullptr;
  SCR_NODE *kids[SCR_MAX_CHILDREN] = {};
  va_list ap;
  va_start(ap, n);
  for (int32_t i = 0; i < n; i++) kids[i] = va_arg(ap, SCR_NODE *);
  va_end(ap);
  return node_new_v(type, tmpl, n, kids);
}

SCR_NODE *SCR_NodeNew1(int32_t type, const char *tmpl, SCR_NODE *child) {
  return node_new_v(type, tmpl, 1, &child);
}

// Leaves the node itself allocated, because SCR_TreeFree, which takes this function as its
// destructor, frees the node afterwards.
void SCR_NodeFreeTexts(SCR_NODE *node) {
  if (!node) return;
  free(node->text);
  free(node->tmpl);
  node->text = nullptr;
  node->tmpl = nullptr;
}

// Frees the held node, its subtree and its following siblings. Iterative, so
// a long left-recursive list cannot exhaust the machine stack.
void SCR_TreeFree(SCR_NODE **holder, void (*destructor)(SCR_NODE *)) {
  if (!holder) return;
  std::vector<SCR_NODE *> pending;
  if (*holder) pending.push_back(*holder);
  *holder = nullptr;
  while (!pending.empty()) {
    SCR_NODE *node = pending.back();
    pending.pop_back();
    // Both links are saved before the node is freed. A parent goes before its children, so a
    // destructor must not reach back to an ancestor.
    if (node->next) pending.push_back(node->next);
    if (node->child) pending.push_back(node->child);
    if (destructor) destructor(node);
    free(node);
  }
}

int SCR_NodeSetText(SCR_NODE *node, const char *text) {
  if (!node) return 0;
  // The copy is made before the old text is freed, so the argument may be the node's own text, and
  // a failure keeps the old one.
  char *copy = dup_text(text);
  if (!copy) return 0;
  free(node->text);
  node->text = copy;
  return 1;
}

int SCR_NodeSetTemplate(SCR_NODE *node, const char *tmpl) {
  if (!node) return 0;
  char *copy = dup_text(tmpl);
  if (!copy) return 0;
  free(node->tmpl);
  node->tmpl = copy;
  return 1;
}

// Keeps the node's current text, which later regenerations use as it stands. Pointers into the old
// subtree become invalid.
void SCR_NodeMakeLeaf(SCR_NODE *node) {
  if (!node) return;
  SCR_TreeFree(&node->child, SCR_NodeFreeTexts);
  node->nchild = 0;
  free(node->tmpl);
  node->tmpl = nullptr;
}

// ---------------------------------------------------------------------------
// Walks. A visitor's 0 skips the node's subtree and every sibling after it.
// The walks keep their own stack instead of recursing.

void SCR_Walk(SCR_NODE *node, SCR_Visitor visitor, int32_t type, void *user) {
  std::vector<SCR_NODE *> pending;
  if (node) pending.push_back(node);
  while (!pending.empty()) {
    SCR_NODE *n = pending.back();
    pending.pop_back();
    // The links are read after the visit, so a visitor may change the node's subtree but must not
    // free the node. A 0 does not end the walk: siblings of the ancestors are already pending and
    // are still visited.
    if (!visitor(n, type, user)) continue;
    // The child is pushed last and so taken first, which gives document order: for A with children
    // B and C, and D below B, the visits are A, B, D, C.
    if (n->next) pending.push_back(n->next);
    if (n->child) pending.push_back(n->child);
  }
}

void SCR_WalkPair(SCR_NODE *node, SCR_PairVisitor visitor, int32_t type, int32_t other,
                  void *user) {
  std::vector<SCR_NODE *> pending;
  if (node) pending.push_back(node);
  while (!pending.empty()) {
    SCR_NODE *n = pending.back();
    pending.pop_back();
    if (!visitor(n, type, other, user)) continue;
    if (n->next) pending.push_back(n->next);
    if (n->child) pending.push_back(n->child);
  }
}

// Leaves out the siblings of the start node, which SCR_Walk would follow.
void SCR_WalkOwn(SCR_NODE *node, SCR_Visitor visitor, int32_t type, void *user) {
  if (node && visitor(node, type, user)) SCR_Walk(node->child, visitor, type, user);
}

int SCR_FindFirstVisit(SCR_NODE *node, int32_t type, void *user) {
  SCR_NODE **found = static_cast<SCR_NODE **>(user);
  // Needed because the walk goes on with the ancestors' siblings after a 0; without this test a
  // later match would replace the first.
  if (*found) return 0;
  if (node->type == type) {
    *found = node;
    return 0;
  }
  return 1;
}

int SCR_FindFirstOutsideVisit(SCR_NODE *node, int32_t type, int32_t other, void *user) {
  SCR_NODE **found = static_cast<SCR_NODE **>(user);
  if (*found) return 0;
  // Tested before the wanted type, so when both types are equal nothing is found. The 0 also hides
  // the siblings that follow this node.
  if (node->type == other) return 0;
  if (node->type == type) {
    *found = node;
    return 0;
  }
  return 1;
}

int SCR_CollectVisit(SCR_NODE *node, int32_t type, void *user) {
  // Stores the node pointer itself, so the array's element size must be that of a pointer. After a
  // successful append the walk goes on below the match, so nested matches are collected too.
  if (node->type == type) return DA_Append(static_cast<DA *>(user), &node);
  return 1;
}

int SCR_CollectOutsideVisit(SCR_NODE *node, int32_t type, int32_t other, void *user) {
  if (node->type == other) return 0;
  if (node->type == type) return DA_Append(static_cast<DA *>(user), &node);
  return 1;
}

// The holder is both input and output: it gives the start and is overwritten with the match or
// null. Pass a copy, not a link of the tree, or that link is lost. Siblings after the start are
// searched as well.
SCR_NODE *SCR_FindFirst(int32_t type, SCR_NODE **holder) {
  if (!holder) return nullptr;
  SCR_NODE *start = *holder;
  SCR_NODE *found = nullptr;
  SCR_Walk(start, SCR_FindFirstVisit, type, &found);
  *holder = found;
  return found;
}

void SCR_CollectBelow(int32_t type, SCR_NODE *node, DA *nodes) {
  if (!node || !nodes) return;
  SCR_Walk(node->child, SCR_CollectVisit, type, nodes);
}

// ---------------------------------------------------------------------------
// Regeneration

// The parse lock guards the scanner's and parser's process-wide state; the
// regeneration lock serialises regenerations. Created once, on first use,
// and never destroyed: analyses may run until the process ends. The
// regeneration lock is never taken while the parse lock is held.
static std::once_flag g_locks_once;
static CRITICAL_SECTION SCR_ParseMutex;
static CRITICAL_SECTION SCR_RegenLock;

void SCR_LocksInit() {
  std::call_once(g_locks_once, [] {
    InitializeCriticalSection(&SCR_ParseMutex);
    InitializeCriticalSection(&SCR_RegenLock);
  });
}

void SCR_ParseLock() {
  SCR_LocksInit();
  EnterCriticalSection(&SCR_ParseMutex);
}

// Needs no SCR_LocksInit, since the matching SCR_ParseLock has already run it; the same thread
// must make both calls.
void SCR_ParseUnlock() { LeaveCriticalSection(&SCR_ParseMutex); }

void SCR_RegenLockEnter() {
  SCR_LocksInit();
  EnterCriticalSection(&SCR_RegenLock);
}

void SCR_RegenLockLeave() { LeaveCriticalSection(&SCR_RegenLock); }

SCR_RegenStack *SCR_RegenStackNew(int32_t capacity) {
  if (capacity <= 0) return nullptr;
  SCR_RegenStack *s = static_cast<SCR_RegenStack *>(ut_calloc(1, sizeof(SCR_RegenStack)));
  if (!s) return nullptr;
  // Left uninitialised: an entry is read only after it was pushed.
  s->items =
      static_cast<SCR_NODE **>(ut_malloc(static_cast<size_t>(capacity) * sizeof(SCR_NODE *)));
  if (!s->items) {
    free(s);
    return nullptr;
  }
  s->capacity = capacity;
  s->top = -1;
  return s;
}

void SCR_RegenStackFree(SCR_RegenStack *stack) {
  if (!stack) return;
  free(stack->items);
  free(stack);
}

int SCR_RegenStackPush(SCR_RegenStack *stack, SCR_NODE *node) {
  // The stack does not grow: with a capacity of 3, the fourth push is refused.
  if (!stack || stack->top + 1 >= stack->capacity) return 0;
  stack->items[++stack->top] = node;
  return 1;
}

SCR_NODE *SCR_RegenStackPop(SCR_RegenStack *stack) {
  if (!stack || stack->top < 0) return nullptr;
  return stack->items[stack->top--];
}

SCR_NODE *SCR_RegenStackTop(SCR_RegenStack *stack) {
  if (!stack || stack->top < 0) return nullptr;
  return stack->items[stack->top];
}

namespace {
// The node stack holds entered nodes and finished subtrees in document order, the parent stack
// those still waiting for children. The args only borrow the children's texts. The failed flag is
// needed because a visitor's 0 does not stop the whole walk.
struct RegenState {
  SCR_RegenStack *nodes;
  SCR_RegenStack *parents;
  std::vector<char *> args;
  bool failed;
  // Where a node's text is built before the node takes a copy: one pool
  // for the whole regeneration, its chunk used again by every node.
  MplPool pool;
};

// Rebuilds P from its finished children, which are the top nchild entries
// of the node stack.
bool regen_node(RegenState *st, SCR_NODE *p) {
  int32_t n = p->nchild;
  st->args.assign(static_cast<size_t>(n), nullptr);
  // The last child is on top, so filling from the end puts the first child's text in args[0].
  for (int32_t i = n - 1; i >= 0; i--) {
    SCR_NODE *c = SCR_RegenStackPop(st->nodes);
    if (!c) return false;
    st->args[static_cast<size_t>(i)] = c->text;
  }
  // Below its children the node itself must lie; anything else means that nchild and the stack
  // disagree.
  if (SCR_RegenStackPop(st->nodes) != p) return false;
  if (p->tmpl) {
    tmpl_expand(&st->pool, p->tmpl, st->args.data(), static_cast<uint32_t>(n));
    const char *text = static_cast<const char *>(mpl_finish(&st->pool));
    const int ok = SCR_NodeSetText(p, text);
    // Only after the node has taken its copy, since the text lies in the pool.
    mpl_release(&st->pool, text);
    if (!ok) return false;
  }
  // The finished node goes back as a single entry, ready to be popped as a child of its own
  // parent.
  return SCR_RegenStackPush(st->nodes, p) != 0;
}

int regen_visit(SCR_NODE *node, int32_t, void *user) {
  RegenState *st = static_cast<RegenState *>(user);
  if (st->failed) return 0;
  // Read before the node is pushed, so that it is the node's parent and not the node itself.
  SCR_NODE *p = SCR_RegenStackTop(st->parents);
  if (!SCR_RegenStackPush(st->nodes, node)) {
    st->failed = true;
    return 0;
  }
  if (node->nchild > 0) {
    if (!SCR_RegenStackPush(st->parents, node)) {
      st->failed = true;
      return 0;
    }
    // Left over from an earlier regeneration, the count would make the node look finished too
    // soon.
    node->ndone = 0;
    return 1;
  }
  if (p) p->ndone++;
  // A finished node may complete its parent, and so on upwards. For P with children A and Q, and B
  // below Q: A raises P to 1 of 2, B completes Q, and Q then raises P to 2, so P is rebuilt last.
  // This relies on nchild matching the length of the child list.
  while (p && p->ndone >= p->nchild) {
    if (!regen_node(st, p)) {
      st->failed = true;
      return 0;
    }
    SCR_RegenStackPop(st->parents);
    p = SCR_RegenStackTop(st->parents);
    if (p) p->ndone++;
  }
  return 1;
}

int count_visit(SCR_NODE *, int32_t, void *user) {
  ++*static_cast<size_t *>(user);
  return 1;
}
}  // namespace

// Rebuilds texts from the leaves up to this root; ancestors of the root keep their old texts. On a
// failure midway, nodes already rebuilt keep their new texts.
int SCR_TreeRegen(SCR_NODE *root) {
  if (!root) return 0;
  // The stacks hold at most every node once, so they are sized to the tree
  // and a regeneration never overflows them.
  size_t count = 0;
  SCR_WalkOwn(root, count_visit, 0, &count);
  // Keeps count + 1 within int32_t.
  if (count >= INT32_MAX) return 0;
  int32_t capacity = static_cast<int32_t>(count + 1);
  SCR_RegenLockEnter();
  RegenState st{SCR_RegenStackNew(capacity), SCR_RegenStackNew(capacity), {}, false, {}};
  mpl_init(&st.pool);
  int result = 0;
  // Either stack may have failed to allocate; the result then stays 0, and the frees below accept
  // null.
  if (st.nodes && st.parents) {
    SCR_WalkOwn(root, regen_visit, 0, &st);
    result = st.failed ? 0 : 1;
  }
  SCR_RegenStackFree(st.nodes);
  SCR_RegenStackFree(st.parents);
  mpl_free(&st.pool);
  SCR_RegenLockLeave();
  return result;
}
