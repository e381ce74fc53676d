// Process-wide state of the SQL scanner: the name table, the echo of the
// tokens read and the results of an analysis. Everything here is used only
// while the analyser's parse lock is held.
#include "scrs/sql_scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scrs/sql_tree.h"
#include "util/utalloc.h"

// ---------------------------------------------------------------------------
// Ordered tree

CTREE *ctree_create(CTREE_Compare compare, CTREE_Create create, CTREE_FreeEntry free_entry) {
  if (!compare || !create || !free_entry) return nullptr;
  CTREE *t = static_cast<CTREE *>(ut_calloc(1, sizeof(CTREE)));
  if (!t) return nullptr;
  t->compare = compare;
  t->create = create;
  t->free_entry = free_entry;
  // The state must start nonzero: next_priority turns zero into zero, so all priorities would be
  // equal and no insertion would rotate. With a fixed start, the same keys in the same order give
  // the same shape.
  t->seed = 0x9E3779B9u;
  return t;
}

// One 32-bit xorshift step, stored back as the next state; a state of 1, for example, gives
// 270369.
static uint32_t next_priority(CTREE *t) {
  uint32_t x = t->seed;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  t->seed = x;
  return x;
}

CTREE_NODE *ctree_find(CTREE *tree, const void *key) {
  if (!tree) return nullptr;
  CTREE_NODE *n = tree->root;
  while (n) {
    int c = tree->compare(n->entry, key);
    if (c == 0) return n;
    // The callback orders the entry against the key, so a positive result means the entry is
    // greater and the key belongs to its left.
    n = c > 0 ? n->left : n->right;
  }
  return nullptr;
}

CTREE_NODE *ctree_insert(CTREE *tree, const void *key) {
  if (!tree) return nullptr;
  // Descend, remembering the path, to the node or the empty place.
  std::vector<CTREE_NODE **> path;
  CTREE_NODE **link = &tree->root;
  while (*link) {
    int c = tree->compare((*link)->entry, key);
    if (c == 0) return *link;
    path.push_back(link);
    link = c > 0 ? &(*link)->left : &(*link)->right;
  }
  CTREE_NODE *node = static_cast<CTREE_NODE *>(ut_calloc(1, sizeof(CTREE_NODE)));
  if (!node) return nullptr;
  // The node is linked in only after its entry exists, so a failed create leaves the tree as it
  // was.
  if (!tree->create(&node->entry, key) || !node->entry) {
    free(node);
    return nullptr;
  }
  node->tree = tree;
  node->priority = next_priority(tree);
  *link = node;
  tree->count++;
  // Rotate the new node up while its priority beats its parent's.
  while (!path.empty()) {
    // The path holds the addresses of the pointer slots, so one write re-hangs the rotated pair
    // whether the parent hung from the root or from a child link. A new node of priority 9 rises
    // above a parent of 5 and stops below one of 9 or more.
    CTREE_NODE **plink = path.back();
    path.pop_back();
    CTREE_NODE *parent = *plink;
    if (parent->priority >= node->priority) break;
    if (parent->left == node) {
      parent->left = node->right;
      node->right = parent;
    } else {
      parent->right = node->left;
      node->left = parent;
    }
    *plink = node;
  }
  return node;
}

// Visits the entries in ascending key order. The right link is read after the callback returns, so
// the callback must not insert into the tree or free nodes.
void ctree_walk(CTREE *tree, void (*visit)(void *entry, void *user), void *user) {
  if (!tree || !visit) return;
  std::vector<CTREE_NODE *> stack;
  CTREE_NODE *n = tree->root;
  while (n || !stack.empty()) {
    while (n) {
      stack.push_back(n);
      n = n->left;
    }
    n = stack.back();
    stack.pop_back();
    visit(n->entry, user);
    n = n->right;
  }
}

// The free_entry callback releases only what an entry points to; the entry block is freed here, so
// a create callback must allocate it for free().
void ctree_destroy(CTREE *tree) {
  if (!tree) return;
  std::vector<CTREE_NODE *> stack;
  if (tree->root) stack.push_back(tree->root);
  while (!stack.empty()) {
    CTREE_NODE *n = stack.back();
    stack.pop_back();
    if (n->left) stack.push_back(n->left);
    if (n->right) stack.push_back(n->right);
    tree->free_entry(n->entry);
    free(n->entry);
    free(n);
  }
  free(tree);
}

// ---------------------------------------------------------------------------
// Name table

static CTREE *g_names = nullptr;

// Byte-wise and case-sensitive: "emp" and "EMP" become two entries. The tree takes the 0 for a
// missing text or key as a match, so scsql_name_intern turns a null text away first.
static int name_compare(const void *entry, const void *key) {
  const SCR_NAMEENTRY *e = static_cast<const SCR_NAMEENTRY *>(entry);
  if (!e || !e->text || !key) return 0;
  return strcmp(e->text, static_cast<const char *>(key));
}

static int name_create(void **holder, const void *key) {
  SCR_NAMEENTRY *e = static_cast<SCR_NAMEENTRY *>(ut_calloc(1, sizeof(SCR_NAMEENTRY)));
  if (!e) return 0;
  e->text = ut_strdup(static_cast<const char *>(key));
  if (!e->text) {
    free(e);
    return 0;
  }
  *holder = e;
  return 1;
}

static void name_free(void *entry) {
  SCR_NAMEENTRY *e = static_cast<SCR_NAMEENTRY *>(entry);
  free(e->text);
  e->text = nullptr;
}

// Drops the previous table first, so entries interned before this call are no longer valid.
int scsql_names_init() {
  scsql_names_free();
  g_names = ctree_create(name_compare, name_create, name_free);
  return g_names != nullptr;
}

void scsql_names_free() {
  ctree_destroy(g_names);
  g_names = nullptr;
}

// Equal texts give the same entry, which stays the table's property until scsql_names_free.
// Without a table, or when memory runs out, the result is null.
SCR_NAMEENTRY *scsql_name_intern(const char *text) {
  if (!text) return nullptr;
  CTREE_NODE *n = ctree_insert(g_names, text);
  return n ? static_cast<SCR_NAMEENTRY *>(n->entry) : nullptr;
}

// ---------------------------------------------------------------------------
// Echo and errors

static char g_echo[SCSQL_ECHO_SIZE];
static size_t g_echo_len = 0;

void scsql_echo(const char *text) {
  if (!text) return;
  size_t n = strlen(text);
  // The length never exceeds SCSQL_ECHO_SIZE - 1, so this cannot wrap. Text beyond the buffer is
  // dropped silently: with 19995 characters held, a token of 10 adds only its first 4.
  size_t room = SCSQL_ECHO_SIZE - 1 - g_echo_len;
  if (n > room) n = room;
  memcpy(g_echo + g_echo_len, text, n);
  g_echo_len += n;
  g_echo[g_echo_len] = '\0';
}

void scsql_echo_reset() {
  g_echo_len = 0;
  g_echo[0] = '\0';
}

const char *scsql_echo_text() { return g_echo; }

static SCR_NODE *g_root = nullptr;
static char *g_errpos = nullptr;
static char *g_errmsg = nullptr;

void scsql_error(const char *message) {
  if (g_errmsg) return;
  // Room for the echo, the "^" and the terminator: an echo of 8 characters needs 10 bytes.
  size_t n = g_echo_len + 2;
  g_errpos = static_cast<char *>(ut_malloc(n));
  if (g_errpos) snprintf(g_errpos, n, "%s^", g_echo);
  g_errmsg = ut_strdup(message ? message : "");
}

void scsql_result_clear() {
  g_root = nullptr;
  free(g_errpos);
  free(g_errmsg);
  g_errpos = nullptr;
  g_errmsg = nullptr;
  scsql_echo_reset();
}

void scsql_set_root(SCR_NODE *root) { g_root = root; }

SCR_NODE *scsql_take_root() {
  SCR_NODE *r = g_root;
  g_root = nullptr;
  return r;
}

// The caller must free the text; clearing the pointer keeps the next scsql_result_clear from
// freeing it again.
char *scsql_take_errpos() {
  char *r = g_errpos;
  g_errpos = nullptr;
  return r;
}

char *scsql_take_errmsg() {
  char *r = g_errmsg;
  g_errmsg = nullptr;
  return r;
}

// ---------------------------------------------------------------------------
// Input

static const char *g_in = nullptr;
static size_t g_in_left = 0;

void scsql_set_input(const char *text, size_t length) {
  g_in = text;
  g_in_left = text ? length : 0;
}

// Adds no terminator, and returns 0 once the text is used up: with 5 bytes left, a request for 8
// gives 5, and the next one gives 0.
size_t scsql_input(char *buffer, size_t n) {
  if (n > g_in_left) n = g_in_left;
  if (n > 0) memcpy(buffer, g_in, n);
  g_in += n;
  g_in_left -= n;
  return n;
}
