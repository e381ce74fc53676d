// Table and column descriptors (see select_desc.h): identifier rules, catalog
// reads of tables and their columns, and the select list resolved into
// base columns.
#include "scrs/select_desc.h"

#include <strings.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/ulog.h"
#include "util/utalloc.h"
#include "util/utf.h"

namespace {

// The number of rows asked for in one fetch. read_answer also uses it to spot the end of a catalog
// answer, where a block with fewer rows is the last one.
constexpr uint16_t kCatalogBlock = 10;
// Longest name kept in a name field, in bytes.
constexpr size_t kMaxName = SCR_NAME_SIZE - 1;

// Changes the name only for the upper and lower codes; with sensitive, mixed or any other code it
// stays as written. Callers that want mixed case folded must map the code first, as comparable
// does.
void fold(std::string *s, int32_t ident_case, int32_t unicode) {
  if (ident_case != SCS_IC_UPPER && ident_case != SCS_IC_LOWER) return;
  if (unicode) {
    std::string buf(*s);
    // The extra byte is a terminating zero inside the range given to the converter. The folded
    // text is then read back up to the first zero, so its length may differ from the original.
    buf.resize(buf.size() + 1);
    char *p = ident_case == SCS_IC_UPPER ? utf8_upper_inplace(&buf[0], buf.size())
                                         : utf8_lower_inplace(&buf[0], buf.size());
    if (p) {
      *s = std::string(buf.c_str());
      return;
    }
  }
  // Reached without Unicode, or when the UTF-8 converter returned null; it folds byte by byte. The
  // cast to unsigned char is needed because toupper and tolower are undefined for negative values,
  // which bytes from 0x80 up become where char is signed.
  for (char &c : *s)
    c = char(ident_case == SCS_IC_UPPER ? toupper(static_cast<unsigned char>(c))
                                        : tolower(static_cast<unsigned char>(c)));
}

// At least two bytes are required, so a name that is one lone quote character counts as bare. A
// null name or a zero quote character gives false.
bool quoted_name(const char *name, char quote) {
  const size_t n = name ? strlen(name) : 0;
  return quote && n >= 2 && name[0] == quote && name[n - 1] == quote;
}

// The name unquoted and folded for comparison (mixed case folds to upper).
std::string comparable(const char *name, char quote, int32_t quoted_case, int32_t ident_case,
                       int32_t unicode) {
  const bool q = quoted_name(name, quote);
  std::string s = q ? KS_UnquoteIdent(name, quote) : std::string(name);
  int32_t c = q ? quoted_case : ident_case;
  // fold leaves the mixed code alone, so it is replaced by upper here. With both cases mixed, a
  // quoted "Id" and a bare ID both become ID and compare equal.
  if (c == SCS_IC_MIXED) c = SCS_IC_UPPER;
  fold(&s, c, unicode);
  return s;
}

// The target must have room for SCR_NAME_SIZE bytes. A longer text is cut to kMaxName bytes, so
// the terminator lands at the last index at the latest.
void copy_name(char *to, const std::string &from) {
  const size_t n = from.size() < kMaxName ? from.size() : kMaxName;
  memcpy(to, from.data(), n);
  to[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Identifier rules

void scs_p_IdentNormalize(char *name, char quote, int32_t quoted_case, int32_t ident_case,
                          int32_t unicode, int quoting) {
  // An empty name stays empty; going on with quoting would turn it into a bare pair of quote
  // characters.
  if (!name || !*name) return;
  const bool was_quoted = quoted_name(name, quote);
  std::string s = was_quoted ? KS_UnquoteIdent(name, quote) : std::string(name);
  // The case rule depends on how the name came in, so was_quoted is taken before the quotes are
  // removed.
  fold(&s, was_quoted ? quoted_case : ident_case, unicode);
  // A bare name the server would fold otherwise than it is stored keeps
  // its quotes.
  const bool differs = (ident_case == SCS_IC_SENSITIVE && quoted_case != SCS_IC_SENSITIVE) ||
                       (ident_case == SCS_IC_LOWER && quoted_case == SCS_IC_UPPER) ||
                       (ident_case == SCS_IC_UPPER && quoted_case == SCS_IC_LOWER);
  // With quoting asked for, a bare name gets quotes only if the two case rules do not conflict.
  // For ident_case upper and quoted_case lower, bare abc becomes ABC and stays bare, as a quoted
  // ABC would come under the lower rule. With upper for both it is written back between quotes.
  if (quote && quoting && (was_quoted || !differs)) {
    const std::string q = KS_QuoteIdent(s.c_str(), quote);
    // Doubled inner quotes count towards the length. A quoted form beyond kMaxName is dropped,
    // since copy_name would cut off its closing quote.
    if (q.size() <= kMaxName) s = q;
  }
  copy_name(name, s);
}

// A null argument gives 0, the same answer as a name that must not be quoted.
int scs_p_QuoteAllowed(const char *name, const char *dbms_name) {
  if (!name || !dbms_name) return 0;
  std::string n(name), d(dbms_name);
  for (char &c : n) c = char(tolower(static_cast<unsigned char>(c)));
  for (char &c : d) c = char(tolower(static_cast<unsigned char>(c)));
  // The test looks for a substring in the lowercased name, so a longer name such as my_rowid
  // matches as well. It only matters when the server's name contains "oracle".
  const bool pseudo = n.find("rowid") != std::string::npos || n.find("rownum") != std::string::npos;
  return pseudo && d.find("oracle") != std::string::npos ? 0 : 1;
}

// Each side picks its case rule by its own quotes. With quoted_case sensitive and ident_case
// upper, a quoted "abc" stays abc while a bare abc becomes ABC, so the two are not equal.
int scs_p_IdentEqual(const char *a, const char *b, char quote, int32_t quoted_case,
                     int32_t ident_case, int32_t unicode) {
  if (!a || !b || !*a || !*b) return 0;
  return comparable(a, quote, quoted_case, ident_case, unicode) ==
                 comparable(b, quote, quoted_case, ident_case, unicode)
             ? 1
             : 0;
}

bool scs_p_SameColumn(const char *a, const char *b, char quote) {
  // Mixed for both cases makes comparable fold both names to upper, whether quoted or not; the
  // final 1 selects the UTF-8 folding.
  return scs_p_IdentEqual(a, b, quote, SCS_IC_MIXED, SCS_IC_MIXED, 1) != 0;
}

bool scs_p_SameName(const char *a, const char *b, char quote) {
  // Null is read as an empty name, so a null and an empty name match each other.
  return KS_UnquoteIdent(a ? a : "", quote) == KS_UnquoteIdent(b ? b : "", quote);
}

// ---------------------------------------------------------------------------
// Catalog reads

bool scs_p_ReplaceText(char **field, const std::string &value) {
  // The copy is made before the old text is freed, so the field holds a valid owned text even when
  // memory runs out.
  char *copy = ut_strdup(value.c_str());
  if (!copy) return false;
  free(*field);
  *field = copy;
  return true;
}

int32_t scs_p_CatalogText(const Dataset *ds, int32_t row, uint16_t col, std::string *out) {
  // Cleared first, so after a failure the caller finds an empty text and not the previous row's
  // value.
  out->clear();
  if (!ds || col >= ds->columns || row < 0 || row >= ds->rows) return E_GENERAL;
  const DsColumn &c = ds->column[col];
  const bool wide =
      c.type == DS_WCHAR || c.type == DS_WCHARZ || c.type == DS_LONGWCHAR || c.type == DS_WVARCHAR4;
  switch (c.type) {
    case DS_CHAR:
    case DS_LONGCHAR:
    case DS_CHARZ:
    case DS_VARCHAR1:
    case DS_VARCHAR2:
    case DS_VARCHAR4:
    case DS_WCHAR:
    case DS_WCHARZ:
    case DS_LONGWCHAR:
    case DS_WVARCHAR4: break;
    default: return E_GENERAL;
  }
  // A non-zero indicator marks NULL. This is a success with an empty text, which scs_p_GetTblDescs
  // takes as "keep the name written".
  if (c.indicators[row] != 0) return 0;
  char buf[2 * SCR_NAME_SIZE + 2] = {0};
  // The length is in bytes, so a wide cell of two bytes a unit may take twice as many for the same
  // number of units.
  size_t len = wide ? 2 * kMaxName : kMaxName;
  if (ds_get_cell(ds, row, col, buf, &len) != 0) return E_GENERAL;
  if (!wide) {
    // The text may end in a zero before the cell's length is used up, so it is taken only up to
    // the first zero.
    out->assign(buf, strnlen(buf, len));
    return 0;
  }
  // The bytes are copied into a real SQLWCHAR array because the char buffer need not be aligned
  // for one. The zeroed array also terminates the text.
  SQLWCHAR w[SCR_NAME_SIZE + 1] = {0};
  memcpy(w, buf, len);
  char u8[4 * SCR_NAME_SIZE + 4] = {0};
  uint16_t used = 0;
  wide_to_utf8_counted(w, u8, int(len / 2), int(sizeof u8), &used);
  out->assign(u8, strnlen(u8, sizeof u8));
  // A single UTF-16 unit can take three bytes in UTF-8, so a name that fitted as wide text may now
  // be longer than a name field allows.
  if (out->size() > kMaxName) out->resize(kMaxName);
  return 0;
}

// On false *out is left untouched, so callers set a default beforehand. Unlike scs_p_CatalogText,
// it needs a dataset that is not null and a row that is not negative.
bool scs_p_CatalogInt(const Dataset *ds, int32_t row, uint16_t col, int32_t *out) {
  if (col >= ds->columns || row >= ds->rows) return false;
  const DsColumn &c = ds->column[col];
  if (c.indicators[row] != 0) return false;
  int64_t v = 0;
  if (!ds_int_get(c.type, ds_cell(&c, row), &v)) return false;
  // An unsigned size beyond 32 signed bits is as large as a size can be.
  *out = v > INT32_MAX ? INT32_MAX : int32_t(v);
  return true;
}

// Turns my_tab into my\_tab; unescaped, the underscore would match any one character and myXtab
// would answer too. Going byte by byte is correct for UTF-8, whose multibyte characters hold no
// ASCII bytes.
std::string scs_p_CatalogPattern(const std::string &name) {
  std::string out;
  for (char ch : name) {
    if (ch == '_' || ch == '%' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

namespace {

// Reads the whole answer of the statement the first auxiliary request ran
// into `rows` (an empty Dataset to start with) and closes its cursor. A
// block shorter than asked ends a catalog answer; a statement's answer
// ends with an empty block (`until_empty`): the agent hands the rows of a
// result with a long column one a block.
int32_t read_answer(ScsRequest *scs, Dataset *rows, const char *what, bool until_empty = false) {
  ScsCursorCtx *x = scs->cursor;
  int32_t rc = 0;
  for (;;) {
    Dataset block{};
    rc = scs_call(&DRV_OpTable::DRV_FetchBlock, x->aux1, kCatalogBlock, &block);
    const int32_t got = block.rows;
    if (rc == 0 && got > 0) {
      // No columns yet means no block has been stored. The first block is handed over whole and
      // the later ones are appended to it.
      if (rows->columns == 0) {
        ds_release(rows);
        *rows = block;
        // rows now owns the block's memory. Emptying the local copy keeps the release below from
        // freeing it under the caller.
        block = Dataset{};
      } else {
        rc = ds_append(rows, &block);
      }
    }
    ds_release(&block);
    if (rc) {
      ulog_print(ULOG_ERROR, __FILE__, __LINE__, "%s: Couldn't fetch column descriptors.", what);
      break;
    }
    // A catalog answer of 25 rows comes as blocks of 10, 10 and 5, and the 5 ends it. One of 20
    // rows takes a third fetch that returns none.
    if (until_empty ? got == 0 : got < kCatalogBlock) break;
  }
  // The cursor is closed after a failed fetch too, so that the auxiliary request can be used
  // again. Its result is dropped so as not to hide rc. After a failure rows may hold the blocks
  // read so far, and the caller releases them.
  scs_call(&DRV_OpTable::DRV_CloseCursor, x->aux1);
  return rc;
}

}  // namespace

// The operation is passed as a member pointer into the driver's table, so the table list and the
// column list share this call, its logging and the reading of the answer.
int32_t scs_p_CatalogRows(ScsRequest *scs, DRV_FnCatalog DRV_OpTable::*slot,
                          const CatalogArgs &args, Dataset *rows, const char *what) {
  const int32_t rc = scs_call(slot, scs->cursor->aux1, &args);
  if (rc) {
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "%s: catalog call failed.", what);
    return rc;
  }
  return read_answer(scs, rows, what);
}

// The result serves as a template copied for each column of the table. Null names become empty
// strings, and the type, size and digits stay 0 until they are filled in.
SCR_COLDESC scs_p_ColumnOfTable(const SCR_TABLEREF *t) {
  SCR_COLDESC c{};
  copy_name(c.table, t->table ? t->table : "");
  copy_name(c.alias, t->alias ? t->alias : "");
  copy_name(c.schema, t->schema ? t->schema : "");
  copy_name(c.catalog, t->catalog ? t->catalog : "");
  c.kind = SCR_COL_REF;
  return c;
}

int32_t scs_p_StatementRows(ScsRequest *scs, const std::string &sql, Dataset *rows) {
  ScsCursorCtx *x = scs->cursor;
  // The request runs another statement: the lookup prepared there is gone.
  x->lookup_batch = 0;
  int32_t rc = scs_call(&DRV_OpTable::DRV_Prepare, x->aux1, sql.c_str());
  if (rc == 0) rc = scs_call(&DRV_OpTable::DRV_Execute, x->aux1);
  if (rc) {
    // Closes the request after a failed prepare or execute as well; on success read_answer does
    // it.
    scs_call(&DRV_OpTable::DRV_CloseCursor, x->aux1);
    return rc;
  }
  // True makes the reading go on to an empty block. With a long column the rows may come one a
  // block, and the short-block rule would stop after the first.
  return read_answer(scs, rows, "scs_p_StatementRows", true);
}

int32_t scs_p_ShownColumns(ScsRequest *scs, const SCR_TABLEREF *t, const std::string &list,
                           bool skip_long, std::vector<SCR_COLDESC> *out) {
  ScsCursorCtx *x = scs->cursor;
  // The server's code of a BIT column.
  constexpr int16_t kServerBit = 16;
  // Preparing here replaces whatever lookup was prepared on this request, so the count is reset to
  // have it prepared again.
  x->lookup_batch = 0;
  const std::string sql = "SELECT " + list + " FROM " + KS_TableName(t, x->quote);
  uint16_t n = 0;
  ColDesc *d = nullptr;
  // The statement is prepared and described but never executed, so no rows are produced.
  int32_t rc = scs_call(&DRV_OpTable::DRV_Prepare, x->aux1, sql.c_str());
  if (rc == 0) rc = scs_call(&DRV_OpTable::DRV_DescribeColumns, x->aux1, &n, &d);
  // Closed whether or not the description worked. The descriptors are a separate array, read below
  // and freed at the end.
  scs_call(&DRV_OpTable::DRV_CloseCursor, x->aux1);
  if (rc == 0 && n == 0) rc = E_GENERAL;
  const SCR_COLDESC tmpl = scs_p_ColumnOfTable(t);
  for (uint16_t i = 0; rc == 0 && i < n; i++) {
    const int32_t type = d[i].sql_type;
    if (skip_long &&
        (type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY || type == SQL_LONGVARCHAR))
      continue;
    SCR_COLDESC c = tmpl;
    // The base column's name is preferred, then the label, then the plain name, with empty texts
    // passed over. Thus an aliased column is still listed under its own name when the server
    // reports it.
    const char *name = d[i].base_column && *d[i].base_column ? d[i].base_column
                       : d[i].label && *d[i].label           ? d[i].label
                                                             : d[i].name;
    copy_name(c.column, name);
    c.sqltype = int16_t(type);
    c.colsize = int32_t(d[i].precision);
    if (type == SQL_NUMERIC || type == SQL_DECIMAL) c.digits = d[i].scale;
    // A server BIT column described as some type other than SQL_BIT is marked, as
    // scs_p_GetTblColDescs does by the catalog's type name.
    if (d[i].native_type == kServerBit && type != SQL_BIT) c.bits = 1;
    out->push_back(c);
  }
  coldesc_free(d, n);
  return rc;
}

std::string scs_p_TableDatabase(const SCR_TABLEREF *t, char quote) {
  // The catalog wins over the schema when both are given; an empty catalog counts as none.
  const char *d = t->catalog && *t->catalog ? t->catalog : t->schema;
  return KS_UnquoteIdent(d ? d : "", quote);
}

int32_t scs_p_GetTblDescs(ScsRequest *scs, DA *tables) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !tables) return E_GENERAL;
  for (uint32_t j = 0; j < tables->count; j++) {
    SCR_TABLEREF *t = static_cast<SCR_TABLEREF *>(DA_At(tables, j));
    // Names go to the catalog without quotes, folded as the server folds
    // them; an unqualified table is one of the current database.
    char table[SCR_NAME_SIZE];
    // Works on a local copy, since normalizing rewrites in place while the reference must keep its
    // written name if the catalog has no match.
    copy_name(table, t->table ? t->table : "");
    scs_p_IdentNormalize(table, x->quote, x->quoted_case, x->ident_case, x->unicode_client, 0);
    const std::string db = scs_p_CatalogPattern(scs_p_TableDatabase(t, x->quote));
    const std::string name = scs_p_CatalogPattern(table);
    CatalogArgs args{};
    // The one database name goes into both arguments, and null stands for none given. args only
    // points into db and name, so both strings must live until the call is over.
    args.text[CAT_ARG_CATALOG] = db.empty() ? nullptr : db.c_str();
    args.text[CAT_ARG_SCHEMA] = db.empty() ? nullptr : db.c_str();
    args.text[CAT_ARG_TABLE] = name.c_str();
    Dataset rows{};
    int32_t rc =
        scs_p_CatalogRows(scs, &DRV_OpTable::DRV_DDTables, args, &rows, "scs_p_GetTblDescs");
    if (rc) {
      ulog_print(ULOG_ERROR, __FILE__, __LINE__, "scs_p_GetTblAttribs: DRV_DDTables failed (%s).",
                 t->table);
      ds_release(&rows);
      return rc;
    }
    // The table list matches names by pattern: several rows may answer
    // (names that differ in case); the one spelled as written wins.
    constexpr int32_t kNone = -1, kSeveral = -2;
    // A single answer is taken without comparing its spelling, which lets a name in another case
    // find its table.
    int32_t pick = rows.rows == 1 ? 0 : kNone;
    std::string cat, schem, tname;
    // With rows Orders and orders and the name orders, only the second matches and is picked. Two
    // rows spelled exactly orders, say from two databases, make it ambiguous.
    for (int32_t i = 0; rows.rows > 1 && i < rows.rows; i++) {
      if (scs_p_CatalogText(&rows, i, CAT_TAB_TABLE_NAME, &tname) == 0 && tname == table) {
        if (pick >= 0) {
          pick = kSeveral;
          break;
        }
        pick = i;
      }
    }
    // Several rows with none spelled as written are ambiguous too, as nothing decides between
    // them.
    if (pick == kSeveral || (rows.rows > 1 && pick < 0)) {
      ulog_print(ULOG_ERROR, __FILE__, __LINE__,
                 "scs_p_GetTblDescs: Duplicate table name (%s).\n\tRequire owner qualifier to "
                 "resolve.",
                 t->table);
      ds_release(&rows);
      return E_AMBIGUOUS_TABLE;
    }
    // A table the list does not hold (a temporary table) keeps the names
    // written: the server itself answers for it when the statement runs.
    if (pick >= 0) {
      rc = scs_p_CatalogText(&rows, pick, CAT_TAB_TABLE_CAT, &cat);
      if (rc == 0) rc = scs_p_CatalogText(&rows, pick, CAT_TAB_TABLE_SCHEM, &schem);
      if (rc == 0) rc = scs_p_CatalogText(&rows, pick, CAT_TAB_TABLE_NAME, &tname);
      // Kept apart from rc because scs_p_ReplaceText reports only true or false; a false with rc
      // still 0 becomes E_NO_MEMORY below. Names replaced before a failure stay replaced.
      bool ok = rc == 0;
      if (ok && !cat.empty())
        ok = scs_p_ReplaceText(&t->catalog, KS_QuoteIdent(cat.c_str(), x->quote));
      if (ok && !schem.empty())
        ok = scs_p_ReplaceText(&t->schema, KS_QuoteIdent(schem.c_str(), x->quote));
      if (ok && !tname.empty())
        ok = scs_p_ReplaceText(&t->table, KS_QuoteIdent(tname.c_str(), x->quote));
      if (!ok) rc = rc ? rc : E_NO_MEMORY;
    } else {
      ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
                 "scs_p_GetTblDescs: Table %s is not in the catalog's table list.", t->table);
    }
    ds_release(&rows);
    if (rc) return rc;
  }
  return 0;
}

int32_t scs_p_GetTblColDescs(ScsRequest *scs, const DA *tables, uint32_t first, uint32_t count,
                             bool skip_long, DA *target) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !tables || !target || first + count > tables->count) return E_GENERAL;
  for (uint32_t j = first; j < first + count; j++) {
    const SCR_TABLEREF *t = static_cast<const SCR_TABLEREF *>(DA_At(tables, j));
    // A temporary table's columns, as a query of them describes them.
    if (tables == x->tables && KS_TableIsTemporary(x->ksd, j)) {
      // The index j fits the key set's tables only when the list is the context's own, which is
      // why the condition compares the pointers first.
      std::vector<SCR_COLDESC> cols;
      const int32_t rc = scs_p_ShownColumns(scs, t, "*", skip_long, &cols);
      if (rc) return rc;
      for (const SCR_COLDESC &c : cols)
        if (!DA_Append(target, &c)) return E_NO_MEMORY;
      continue;
    }
    const std::string db = scs_p_CatalogPattern(scs_p_TableDatabase(t, x->quote));
    const std::string table = scs_p_CatalogPattern(KS_UnquoteIdent(t->table, x->quote));
    CatalogArgs args{};
    args.text[CAT_ARG_CATALOG] = db.empty() ? nullptr : db.c_str();
    args.text[CAT_ARG_SCHEMA] = db.empty() ? nullptr : db.c_str();
    args.text[CAT_ARG_TABLE] = table.c_str();
    // Left unescaped on purpose, as here the wildcard has to match every column.
    args.text[CAT_ARG_COLUMN] = "%";
    Dataset rows{};
    int32_t rc =
        scs_p_CatalogRows(scs, &DRV_OpTable::DRV_DDColumns, args, &rows, "scs_p_GetTblColDescs");
    // The catalog reports an unknown table as a success without rows, so that case is turned into
    // an error here.
    if (rc == 0 && rows.rows <= 0) {
      ulog_print(ULOG_ERROR, __FILE__, __LINE__, "scs_p_GetTblColDescs: no columns for %s.",
                 t->table);
      rc = E_GENERAL;
    }
    const SCR_COLDESC tmpl = scs_p_ColumnOfTable(t);
    for (int32_t i = 0; rc == 0 && i < rows.rows; i++) {
      int32_t type = 0, v = 0;
      // The result is not checked: a NULL type leaves 0, which scs_p_SelectCol_ColDescComplete
      // treats as a type not yet known.
      scs_p_CatalogInt(&rows, i, CAT_COL_DATA_TYPE, &type);
      if (skip_long &&
          (type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY || type == SQL_LONGVARCHAR))
        continue;
      std::string name;
      // Leaves the loop but not the function, so the rows are still released below.
      if ((rc = scs_p_CatalogText(&rows, i, CAT_COL_COLUMN_NAME, &name)) != 0) break;
      SCR_COLDESC c = tmpl;
      copy_name(c.column, name);
      c.sqltype = int16_t(type);
      if (scs_p_CatalogInt(&rows, i, CAT_COL_COLUMN_SIZE, &v)) c.colsize = v;
      if ((type == SQL_NUMERIC || type == SQL_DECIMAL) &&
          scs_p_CatalogInt(&rows, i, CAT_COL_DECIMAL_DIGITS, &v))
        c.digits = int16_t(v);
      // A BIT(n > 1) column (a binary type the catalog names "bit"): the
      // server compares its bits with numbers, never with the bytes it
      // sends for them.
      std::string type_name;
      if (type != SQL_BIT && scs_p_CatalogText(&rows, i, CAT_COL_TYPE_NAME, &type_name) == 0 &&
          strcasecmp(type_name.c_str(), "bit") == 0)
        c.bits = 1;
      if (!DA_Append(target, &c)) rc = E_NO_MEMORY;
    }
    ds_release(&rows);
    if (rc) return rc;
  }
  return 0;
}

// An empty table or schema in the key matches anything, so a key with only a column name finds the
// first table that has it. Alias and catalog are not compared.
int32_t scs_p_FindColDesc(const DA *cols, const SCR_COLDESC *key, char quote) {
  if (!cols || !key) return -1;
  for (uint32_t i = 0; i < cols->count; i++) {
    const SCR_COLDESC *c = static_cast<const SCR_COLDESC *>(DA_At(cols, i));
    if (!scs_p_SameColumn(c->column, key->column, quote)) continue;
    if (key->table[0] && !scs_p_SameName(c->table, key->table, quote)) continue;
    if (key->schema[0] && !scs_p_SameName(c->schema, key->schema, quote)) continue;
    return int32_t(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Select list

namespace {

// Whether a "t.*" prefix or a column's table prefix names the table
// reference: by its alias when it has one, else by its name or its
// database and name.
bool names_table(const SCR_TABLEREF *t, const char *prefix, char quote) {
  // An alias hides the table's own name: after FROM orders o, the prefix o matches and orders does
  // not.
  if (t->alias && *t->alias) return scs_p_SameName(prefix, t->alias, quote);
  if (scs_p_SameName(prefix, t->table, quote)) return true;
  const std::string p(prefix);
  const size_t dot = SCR_NameSep(p, '.');
  if (dot == std::string::npos) return false;
  const std::string db = scs_p_TableDatabase(t, quote);
  // For the prefix shop.orders the part before the separator must equal the reference's database
  // and the rest its table name. A reference without a database cannot match this way.
  return !db.empty() && KS_UnquoteIdent(p.substr(0, dot).c_str(), quote) == db &&
         scs_p_SameName(p.substr(dot + 1).c_str(), t->table, quote);
}

}  // namespace

int32_t scs_p_SelectColsGet(ScsRequest *scs, DA *result, DA **raw) {
  ScsCursorCtx *x = scs_ctx(scs);
  // Set to null first, so the caller never sees a stale pointer after a failure.
  if (raw) *raw = nullptr;
  if (!x || !result || !x->tables) return E_GENERAL;
  DA *items = DA_Create(sizeof(SCR_COLDESC));
  if (!items) return E_NO_MEMORY;
  int32_t rc = SCR_SelectColsGet(&x->sql, items);
  int32_t missing = 0;
  for (uint32_t i = 0; rc == 0 && i < items->count; i++) {
    const SCR_COLDESC *it = static_cast<const SCR_COLDESC *>(DA_At(items, i));
    switch (it->kind) {
      case SCR_COL_STAR:
        // Long columns are kept here, because SCS_BaseColumn finds an entry by its result column
        // number and a gap would shift all later ones.
        rc = scs_p_GetTblColDescs(scs, x->tables, 0, x->tables->count, false, result);
        if (rc) ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_SelectColsGet failed");
        break;
      case SCR_COL_TABLESTAR: {
        uint32_t j = 0;
        while (j < x->tables->count &&
               !names_table(static_cast<const SCR_TABLEREF *>(DA_At(x->tables, j)), it->table,
                            x->quote))
          j++;
        if (j == x->tables->count) {
          ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
                     "scs_p_SelectColsGet: Unable to find descriptor for table/alias %s",
                     it->table);
          // Stored apart from rc, whose failure would end the loop. The break leaves only the
          // switch, so later items are still resolved, and the error is returned at the end.
          missing = E_GENERAL;
          break;
        }
        rc = scs_p_GetTblColDescs(scs, x->tables, j, 1, false, result);
        if (rc) ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_SelectColsGet failed");
        break;
      }
      case SCR_COL_EXPR:
      case SCR_COL_REF:
        if (!DA_Append(result, it)) rc = E_NO_MEMORY;
        break;
      default: rc = E_GENERAL; break;
    }
  }
  if (rc == 0) rc = missing;
  // The analyser's items pass to the caller only on full success; otherwise they are freed here.
  // After a failure result may be partly filled.
  if (rc == 0 && raw)
    *raw = items;
  else
    DA_Free(&items, nullptr);
  return rc;
}

int32_t scs_p_SelectCol_ColDescComplete(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->selcols) return 0;
  const uint32_t ntables = x->tables ? x->tables->count : 0;
  for (uint32_t i = 0; i < x->selcols->count; i++) {
    SCR_COLDESC *s = static_cast<SCR_COLDESC *>(DA_At(x->selcols, i));
    if (s->kind != SCR_COL_REF) continue;
    // The stored form: no quotes, the server's folding.
    scs_p_IdentNormalize(s->column, x->quote, x->quoted_case, x->ident_case, x->unicode_client, 0);
    // Without table columns there is nothing to match, but the name has already been brought to
    // its stored form.
    if (!x->table_cols) continue;
    // With one table the prefix cannot change the outcome and is not tested. With several, an item
    // without a prefix takes the first table column of that name.
    const bool table_test = ntables > 1 && s->table[0];
    for (uint32_t k = 0; k < x->table_cols->count; k++) {
      const SCR_COLDESC *c = static_cast<const SCR_COLDESC *>(DA_At(x->table_cols, k));
      if (!scs_p_SameColumn(s->column, c->column, x->quote)) continue;
      if (table_test) {
        // The item's prefix names the table by its alias, else by its
        // (possibly database-qualified) name.
        SCR_TABLEREF t{const_cast<char *>(c->catalog), const_cast<char *>(c->schema),
                       const_cast<char *>(c->table), const_cast<char *>(c->alias)};
        std::string prefix = s->table;
        if (s->schema[0]) prefix = std::string(s->schema) + "." + prefix;
        if (!names_table(&t, prefix.c_str(), x->quote)) continue;
      }
      memcpy(s->table, c->table, SCR_NAME_SIZE);
      memcpy(s->alias, c->alias, SCR_NAME_SIZE);
      memcpy(s->schema, c->schema, SCR_NAME_SIZE);
      memcpy(s->catalog, c->catalog, SCR_NAME_SIZE);
      memcpy(s->column, c->column, SCR_NAME_SIZE);
      // A type already set, as on columns expanded from a star, is kept together with its size and
      // digits; 0 means not set.
      if (!s->sqltype) {
        s->sqltype = c->sqltype;
        s->colsize = c->colsize;
        s->digits = c->digits;
      }
      s->bits = c->bits;
      // The first match wins. A reference that matches no table column keeps its own names and is
      // not an error.
      break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Parameter descriptions of generated markers

void scs_p_ParamInfoFromColDesc(const SCR_COLDESC *col, DRV_ParamInfo *info) {
  info->sql_type = col->sqltype;
  info->column_size = col->colsize;
  info->decimal_digits = col->digits;
  info->io_type = SQL_PARAM_INPUT;
  switch (col->sqltype) {
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR: info->c_type = SQL_C_WCHAR; break;
    // Types whose C type has the same number.
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_REAL:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: info->c_type = col->sqltype; break;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY: info->c_type = SQL_C_BINARY; break;
    // SQL_FLOAT needs the mapping because its number differs from that of SQL_C_DOUBLE; in ODBC it
    // holds a double, not a single-precision value.
    case SQL_FLOAT:
    case SQL_DOUBLE: info->c_type = SQL_C_DOUBLE; break;
    // Character types, and also NUMERIC, DECIMAL and BIGINT, are passed as text.
    default: info->c_type = SQL_C_CHAR; break;
  }
}

int32_t scs_p_AddParamDescs(ScsCursorCtx *x, const SCR_COLDESC *cols, uint16_t n, bool with_kept) {
  const uint32_t kept = with_kept ? x->kept_pinfo_count : 0;
  // Summed in 32 bits so that the limit check below sees the true total before it is stored in the
  // 16-bit count.
  const uint32_t total = uint32_t(x->aux_pinfo_count) + n + kept;
  if (total > 0xFFFF) return E_GENERAL;
  // At least one entry is allocated, so a null result can only mean that memory ran out, even when
  // the total is 0.
  DRV_ParamInfo *a = static_cast<DRV_ParamInfo *>(ut_calloc(total ? total : 1, sizeof *a));
  if (!a) return E_NO_MEMORY;
  if (x->aux_pinfo_count) memcpy(a, x->aux_pinfo, x->aux_pinfo_count * sizeof *a);
  // The new ones follow those already there, and the kept ones come last. With 3 present, 2
  // columns and 4 kept, the columns fill entries 3 and 4 and the kept ones 5 to 8.
  for (uint16_t i = 0; i < n; i++) scs_p_ParamInfoFromColDesc(&cols[i], &a[x->aux_pinfo_count + i]);
  if (kept) memcpy(a + x->aux_pinfo_count + n, x->kept_pinfo, kept * sizeof *a);
  // The old array is freed only once the new one is complete, since its entries are copied from
  // it.
  free(x->aux_pinfo);
  x->aux_pinfo = a;
  x->aux_pinfo_count = uint16_t(total);
  return 0;
}

// The pointer leads into the context's own list: the caller must not free it, nor use it after the
// select columns are gone.
const SCR_COLDESC *SCS_BaseColumn(const ScsRequest *scs, int column) {
  const ScsCursorCtx *x = scs ? scs->cursor : nullptr;
  // The test for below 1 comes before the cast, which would turn a negative number into a huge
  // unsigned one. Result column 1 is entry 0.
  if (!x || !x->selcols || column < 1 || uint32_t(column) > x->selcols->count) return nullptr;
  const SCR_COLDESC *c = static_cast<const SCR_COLDESC *>(DA_At(x->selcols, uint32_t(column - 1)));
  return c->kind == SCR_COL_REF ? c : nullptr;
}

int32_t scs_p_SelectColumnsResolve(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return E_GENERAL;
  // An existing list means the work is done, so later calls cost nothing.
  if (x->selcols || x->sql.type != SCS_KIND_SELECT) return 0;
  int32_t rc = 0;
  // Tables and table columns already in the context are reused; only what is lacking is read, in
  // this order, since each step needs the one before.
  if (!x->tables) {
    if (!(x->tables = DA_Create(sizeof(SCR_TABLEREF)))) return E_NO_MEMORY;
    if ((rc = SCR_TablesGet(&x->sql, x->tables, x->no_qualifier_usage)) != 0) {
      DA_Free(&x->tables, SCR_TableRefFree);
      return rc;
    }
  }
  if (!x->table_cols) {
    if (!(x->table_cols = DA_Create(sizeof(SCR_COLDESC)))) return E_NO_MEMORY;
    rc = scs_p_GetTblColDescs(scs, x->tables, 0, x->tables->count, false, x->table_cols);
    if (rc) {
      ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_GetTblColDescs failed");
      // Freed on failure because a list left in place would pass for complete at the next call.
      // The tables stay, so a new attempt resumes from here.
      DA_Free(&x->table_cols, nullptr);
      return rc;
    }
  }
  if (!(x->selcols = DA_Create(sizeof(SCR_COLDESC)))) return E_NO_MEMORY;
  rc = scs_p_SelectColsGet(scs, x->selcols, nullptr);
  if (rc) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_SelectColsGet failed");
    // A remaining list would make the next call return 0 as if the select list had been resolved.
    DA_Free(&x->selcols, nullptr);
    return rc;
  }
  return scs_p_SelectCol_ColDescComplete(scs);
}
