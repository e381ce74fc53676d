// Keysets: the key columns of a cursor's tables (found through the agent's
// catalog operations, or for a temporary table through the server's SHOW
// statements, and cached per connection), the key query that reads
// every key of a result into a dataset cache, and the generated statements
// that fetch rows by their keys.
//
// Key column names are kept unquoted, as the catalog gives them; every
// generated statement quotes identifiers with the connection's quote
// character (embedded quote characters doubled) and passes key values as
// parameters, which the agent turns into literals by the connection's
// rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drv_mys/drv_catalog.h"
#include "drv_mys/drv_optable.h"
#include "scrs/sql_analyse.h"
#include "scrs/static_cache.h"

struct Dataset;
struct RowBlock;
struct ScsRequest;
struct ScsCursorCtx;

struct KSD {
  int16_t *status;       // one SQL_ROW_* status per key row, null without a keyset
  int32_t nstatus;       // entries of status
  Dataset *keys;         // the resident key rows (one column per key column)
  int32_t window_start;  // row number of keys' first row; -1 nothing resident
  uint8_t ntables;       // tables of the cursor's statement
  DA *keycols;           // SCR_COLDESC of every table's key columns, table by table
  DSC cache;             // every key row of the result
  // The tables' definitions the key columns were found in (see
  // KS_TablesDefinition); `defined` false when they could not be read.
  unsigned char definition[16];
  bool defined;
  // Per table of the statement (as many as `ntemporary`): whether its
  // definition showed a temporary table of the session. Its keys and
  // columns are read with the server's SHOW statements, which see the
  // session's temporary tables (the catalog does not, or names the table
  // the temporary one hides).
  bool *temporary;
  uint32_t ntemporary;
  // The generated columns (VIRTUAL or STORED) of the statement's first
  // table, the one its changes change (SCR_COLDESC, the column's name and
  // the table reference's names): the server computes their values and
  // refuses a statement that writes one. Found with the key columns, in
  // the same definitions; null before.
  DA *generated;
  // The storage engine the definition of the statement's first table (the
  // one its changes change) named when the definitions were last read;
  // empty when it named none (a view) or could not be read.
  char engine[65];
  // The definitions were read by the preparation, when the connection had
  // run `read_at` statements (scs_p_ConnStatements): the execution that
  // follows in the same call (SQLExecDirect), with no statement run in
  // between, needs no reading of its own.
  bool fresh;
  uint32_t read_at;
};

// A new record (E_GENERAL for a null out pointer, E_NO_MEMORY when
// memory runs out).
int32_t KS_Alloc(KSD **out);
// Drops the keyset: rows, statuses, cache files.
void KS_ClearKeys(KSD *ksd);
// KS_ClearKeys, the key-column list and what the definitions showed (the
// generated columns too).
void KS_Close(KSD *ksd);
// KS_Close, then frees the record; *ksd becomes null.
void KS_Free(KSD **ksd);

// Finds the key columns of the tables (a DA of SCR_TABLEREF) of the
// statement into the cursor's KSD. The tables' definitions are read first
// (KS_TablesDefinition, kept in KSD::definition and marked fresh); the
// connection's cache answers when it holds the keys found in the same
// definitions. Else each temporary table gives its primary key or first
// unique index whose columns cannot be NULL (SHOW KEYS, typed by the
// description of a query of them), and each other table a row identifier
// (special columns), the first unique index whose columns cannot be NULL
// (statistics, each column looked up) or its primary key. A unique index
// over a nullable column is no key: any number of rows may hold NULL in
// it; nor is a column of a type whose values the generated statements
// cannot match (KS_KeyTypeMatches). E_NO_KEY_COLUMNS when a table has
// none. The keys found are kept in the cache with their definitions, and
// so are the generated columns of the first table (KSD::generated, one
// SHOW COLUMNS when the cache has none).
int32_t KS_GetKeyColDescs(ScsRequest *scs, DA *tables);

// Whether the cursor's definitions were read by its preparation and no
// statement ran on the connection since (`statements`, its count now):
// they stand for the check of an execution in the preparation's own call
// (the caller knows that). Either way they no longer do for a later one.
bool KS_TakeFreshDefinitions(KSD *ksd, uint32_t statements);
// Whether table j of the statement is a temporary table of the session.
bool KS_TableIsTemporary(const KSD *ksd, uint32_t j);

// Whether the cursor's key columns still fit its tables: *changed is set
// when a table's definition is no longer the one its keys were found in
// (or could not be read, then or now); the connection's cache then
// forgets the tables' entry, so that the next discovery asks the catalog
// again. One statement per table on the first auxiliary request. 0 or
// E_GENERAL without keys.
int32_t KS_CheckKeyColDescs(ScsRequest *scs, bool *changed);

// The digest of the definitions of the tables (SHOW CREATE TABLE of each,
// read on the first auxiliary request), the AUTO_INCREMENT table option
// left out: it moves with the rows inserted, the keys do not. False when a
// definition could not be read (its messages are dropped). With
// `temporary`, it receives per table whether the definition shows a
// temporary table (false for the tables not read). The definitions of the
// cursor's own tables also give KSD::engine.
bool KS_TablesDefinition(ScsRequest *scs, const DA *tables, unsigned char digest[16],
                         std::vector<bool> *temporary = nullptr);

// A value of the key-column cache (the cache owns it): the key columns of
// a list of tables and the definitions they were found in.
struct KS_CachedKeys {
  DA *keycols;
  DA *generated;  // KSD::generated
  unsigned char definition[16];
  bool defined;
};
// Frees a value of the cache (null does nothing).
void KS_FreeCachedKeys(KS_CachedKeys *entry);

// Whether the generated statements match a key column of this type by its
// values: the types the server compares exactly with the values as they
// travel (text, binary, date-time, integer, exact and approximate
// numbers, BIT(1)); a BIT(n > 1) column is read as its number
// (SCR_COLDESC::bits). Any other type names no row.
bool KS_KeyTypeMatches(int16_t sqltype);

// The key of a statement's tables in the connection's key-column cache:
// the MD5 digest of every part of every SCR_TABLEREF with its length in
// front, so that no two different lists of names share a key.
void KS_TablesDigest(const DA *tables, unsigned char digest[16]);

// `quote` + name + `quote`, every quote character inside doubled; the name
// alone when there is no quote character.
std::string KS_QuoteIdent(const char *name, char quote);
// The name without one surrounding pair of the quote character, doubled
// quote characters inside made single.
std::string KS_UnquoteIdent(const char *name, char quote);
// The reference of a key column in generated SQL: the quoted column,
// qualified by its table's alias or name when the statement has several
// tables.
std::string KS_ColumnRef(const SCR_COLDESC *col, int ntables, char quote);

// What a generated statement selects for a key column, so that the value
// read names the stored one exactly in text rows as in binary ones: its
// reference, or for a single-precision column its value as a double
// ("ref + 0e0"; the text of a single-precision value has six digits,
// which may name another value, while a double's text names itself), or
// for a BIT(n > 1) column its number ("ref + 0": the server compares its
// bits with numbers, never with the bytes it sends).
std::string KS_KeyValueRef(const SCR_COLDESC *col, int ntables, char quote);

// The parameter marker that stands for a value of a key column in a
// generated statement: "?", or for a BIT(n > 1) column its value taken as
// a number ("CONVERT(?, UNSIGNED)"), which the server compares with the
// column's bits whatever form the value travels in.
std::string KS_KeyMarker(const SCR_COLDESC *col);

// The number of key columns of a cursor's keyset (0 without one), and key
// column i.
uint16_t KS_KeyCount(const ScsCursorCtx *x);
const SCR_COLDESC *KS_KeyColumn(const ScsCursorCtx *x, uint32_t i);

// The statement's text ordered by its own ORDER BY and then by the key
// columns no ORDER BY item names (their ORDER BY marks are 0), in key
// order, so that the order of its rows is total; no more items than the
// server's SQL_MAX_COLUMNS_IN_ORDER_BY allows (0: no limit).
int32_t KS_OrderByKeysBuild(const ScsCursorCtx *x, std::string *out);

// Runs the key query of the cursor's statement on the first auxiliary
// request and reads every key into the KSD's cache; the row count of the
// cursor becomes the number of keys.
int32_t KS_GetKeySet_KSD(ScsRequest *scs);

// A one-row parameter Dataset holding the first k columns of `slots` key
// rows side by side, from row `first` of `keys`: n real rows, the last one
// repeated to fill the remaining slots. E_GENERAL for bad arguments.
int32_t KS_CopyRowsToParams(const Dataset *keys, uint16_t k, int32_t first, int32_t slots,
                            int32_t n, Dataset **out);

// A generated lookup by keys: the request it runs on, the record of the
// form it is prepared in there (key groups, -1 a range of keys, 0 none),
// and its select list (null: the statement's own; with `after_own`, items
// read behind the statement's own select list).
struct KS_Lookup {
  uint32_t req;
  int32_t *prepared;
  const std::string *list;
  bool after_own = false;
  // The server session the form was prepared in (null: not kept): a
  // statement prepared in a session that ended is prepared again.
  uint32_t *session = nullptr;
};

// Runs the lookup of the rows whose keys are the first k columns of rows
// first .. first + n - 1 of `keys`: *got receives the rows found (the key
// columns behind the select list), place[j] the row of got that holds key
// j (-1 for a key that found no row), *found the number of keys found.
// Dense keys of a lone integer key column are read as one range of keys,
// so *got may hold rows of no key besides.
int32_t KS_LookupRows(ScsRequest *scs, const KS_Lookup &lk, const Dataset *keys, uint16_t k,
                      int32_t first, int32_t n, Dataset *got, std::vector<int32_t> *place,
                      int32_t *found);

// A hash of a key's canonical bytes (for the tests, which make keys
// collide; null in KS_MatchKeys: the usual one).
using KS_KeyHash = uint64_t (*)(const unsigned char *bytes, size_t n);

// Matches the rows of a lookup's answer to the keys they belong to:
// place[j] receives the first row of `got` whose trailing k columns hold
// the key in the first k columns of row first + j of `keys` (-1 when no row
// does), *found the number of keys matched. The key parts are compared by
// value, whether they came as text or in binary form (a text part read in
// the other side's class); NULL matches NULL. Linear in the rows and keys
// (a hash table of the answer's keys). E_GENERAL for bad arguments or an answer
// without key columns.
int32_t KS_MatchKeys(const Dataset *keys, uint16_t k, int32_t first, int32_t n, const Dataset *got,
                     std::vector<int32_t> *place, int32_t *found, KS_KeyHash hash = nullptr);

// Whether row ra of `a` and row rb of `b` hold the same values in the n
// pairs of columns acols[i], bcols[i], compared as KS_MatchKeys compares
// key parts (by value, text against binary forms; NULL is NULL). False for
// a row or column outside its Dataset.
bool KS_SameValues(const Dataset *a, int32_t ra, const uint16_t *acols, const Dataset *b,
                   int32_t rb, const uint16_t *bcols, uint16_t n);

// A one-row parameter Dataset of the given cells of row `row` of `src`
// (null when `cols` is empty).
int32_t KS_CellsToParams(const Dataset *src, int32_t row, const std::vector<uint16_t> &cols,
                         Dataset **out);

// Runs a catalog operation on the first auxiliary request and reads its
// whole answer into *rows.
int32_t KS_CatalogRows(ScsRequest *scs, DRV_FnCatalog DRV_OpTable::*slot, const CatalogArgs &args,
                       Dataset *rows, const char *what);
// The text of a name cell of a catalog answer; false when the cell holds
// no text.
bool KS_CellText(const Dataset *ds, int32_t row, uint16_t col, std::string *out);
// An integer cell; false for NULL or a cell that holds no integer.
bool KS_CellInt(const Dataset *ds, int32_t row, uint16_t col, int32_t *out);
// The storage engine an answer of SHOW CREATE TABLE names on its closing
// line (") ENGINE=name"), into *engine; false when it names none (a view's
// definition) or holds no definition.
bool KS_DefinitionEngine(const Dataset *rows, std::string *engine);
// A table in generated SQL: its quoted name, behind its quoted database
// when the statement names one.
std::string KS_TableName(const SCR_TABLEREF *t, char quote);
// A catalog pattern argument that matches exactly the name.
std::string KS_Pattern(const std::string &name);
// The database a table reference names, unquoted; empty for the current
// one.
std::string KS_DatabaseOf(const SCR_TABLEREF *t, char quote);

// Reads the rows whose keys are the first k columns of rows first ..
// first + n - 1 of `keys` into the block, each at the place of its key:
// status SQL_ROW_SUCCESS, or an empty row with SQL_ROW_DELETED for a key
// that found no row. *found is the number of rows found.
int32_t KS_ReadRowsByKeys(ScsRequest *scs, const Dataset *keys, uint16_t k, int32_t first,
                          int32_t n, RowBlock *rb, int32_t *found);
