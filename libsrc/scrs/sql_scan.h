// The SQL scanner's process-wide state: input, echo of the tokens read, the
// name table that interns token texts, and the error texts of an analysis.
// Used only under the analyser's parse lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct SCR_NODE;

// Ordered tree with callbacks. The shape is kept balanced (a treap), so a
// statement with many distinct names cannot make look-ups quadratic.
struct CTREE;
struct CTREE_NODE {
  CTREE_NODE *left;
  CTREE_NODE *right;
  CTREE *tree;
  void *entry;
  uint32_t priority;
};
typedef int (*CTREE_Compare)(const void *entry, const void *key);
typedef int (*CTREE_Create)(void **holder, const void *key);
typedef void (*CTREE_FreeEntry)(void *entry);
struct CTREE {
  CTREE_NODE *root;
  CTREE_Compare compare;
  CTREE_Create create;
  CTREE_FreeEntry free_entry;
  int32_t count;
  uint32_t seed;
};

CTREE *ctree_create(CTREE_Compare compare, CTREE_Create create, CTREE_FreeEntry free_entry);
CTREE_NODE *ctree_insert(CTREE *tree, const void *key);
CTREE_NODE *ctree_find(CTREE *tree, const void *key);
void ctree_walk(CTREE *tree, void (*visit)(void *entry, void *user), void *user);
void ctree_destroy(CTREE *tree);

// One interned token text.
struct SCR_NAMEENTRY {
  char *text;
};

// Start conditions of the scanner.
enum { SC_INITIAL = 0, SC_ESCAPE = 1, SC_BODY = 2, SC_OTHER = 3, SC_LEADESC = 4, SC_COMMENT = 5 };

// Size of the echo buffer, terminator included.
#define SCSQL_ECHO_SIZE 20000

int scsql_names_init();
void scsql_names_free();
SCR_NAMEENTRY *scsql_name_intern(const char *text);

void scsql_echo(const char *text);
void scsql_echo_reset();
const char *scsql_echo_text();

// Records the error position (the echo followed by "^") and the message.
// The first error of an analysis is kept; later reports do not replace it.
void scsql_error(const char *message);

// Input of the scanner: scsql_set_input points it at a text (not copied);
// scsql_input copies up to n bytes from the current position.
void scsql_set_input(const char *text, size_t length);
size_t scsql_input(char *buffer, size_t n);

// Scanner entry points (generated).
int scsql_lex();
void scsql_begin_initial();
// Frees the scanner's buffers and returns it to SC_INITIAL with no open
// escape, ready for the next analysis.
void scsql_scanner_reset();

// Parser entry point (generated): 0 recognised, 1 syntax error, 2 memory
// exhausted.
int scsql_parse();

// Results of the last parse. scsql_result_clear starts an analysis;
// scsql_take_* hand the texts and the tree over to the caller.
void scsql_result_clear();
void scsql_set_root(SCR_NODE *root);
SCR_NODE *scsql_take_root();
char *scsql_take_errpos();
char *scsql_take_errmsg();
