// Descriptor objects (ARD, APD, IRD, IPD and explicit descriptors) and their
// record lists. Record 0 is the bookmark record and always exists; the list
// holds exactly SQL_DESC_COUNT records after it.
#pragma once

#include <sql.h>

#include <cstdint>

#include "core/objects.h"

struct DescrRec {
  DescrRec *next;
  int16_t concise_type;
  SQLPOINTER data_ptr;
  int16_t datetime_interval_code;
  int32_t datetime_interval_precision;
  SQLLEN *indicator_ptr;
  uint64_t length;
  char *name;  // owned
  int32_t num_prec_radix;
  int32_t octet_length;
  SQLLEN *octet_length_ptr;
  int16_t parameter_type;
  int16_t precision;
  int16_t scale;
  int16_t type;
  int16_t unnamed;
};

// Allocates a descriptor of `type` (DESC_*) and allocation kind
// (DESC_ALLOC_AUTO with its statement, DESC_ALLOC_USER with its
// connection) and hooks an implicit one into its statement's descriptor
// pointers. The caller registers it in DescrTable. Null when memory runs
// out (E_NO_MEMORY on the owner).
Descr *DescrAlloc(int16_t type, int16_t alloc, Stmt *stmt, Conn *conn);
// Releases a descriptor. An explicit one is first replaced by the implicit
// descriptor in every statement that uses it as its ARD or APD.
void DescrFree(Descr *descr);

// The statements that use an explicit descriptor, in the order of the
// statement table: each(stmt, true) where it is the statement's ARD, then
// each(stmt, false) where it is its APD. An answer of false ends the walk,
// which then answers false; else true. The statements are those of the
// descriptor's connection, whose call lock the caller holds; HandleLock,
// held throughout, keeps the table from growing under the walk.
template <typename Each>
bool DescrForEachUser(const Descr *descr, Each each) {
  HandleLockHold hold;
  HandleTable &t = StmtTable;
  for (uint16_t i = 0; t.slots && i < t.capacity; ++i) {
    if (!t.slots[i].tag) continue;
    Stmt *s = static_cast<Stmt *>(t.slots[i].object);
    if (!s || s->magic != STMT_MAGIC) continue;
    if (s->ard == descr && !each(s, true)) return false;
    if (s->apd == descr && !each(s, false)) return false;
  }
  return true;
}
// The highest record number a descriptor holds: its count is 16-bit, and
// ODBC's record numbers (SQLSMALLINT) end there.
enum : int { DESC_MAX_RECS = 32767 };

// Records after record 0.
int DescrRecCount(const Descr *descr);
// Record n (0 = bookmark record), null past the end.
DescrRec *DescrGetRec(const Descr *descr, int n);
// Appends default records until there are n after record 0; 0, E_NO_MEMORY,
// or E_BAD_DESC_INDEX (07009) for an n above DESC_MAX_RECS, which adds nothing.
int DescrExtendRecs(Descr *descr, int n);
// Frees every record after record n; the caller sets SQL_DESC_COUNT.
void DescrTruncateRecs(Descr *descr, int n);
void DescrRecReset(DescrRec *rec);
void DescrRecDefaults(const Descr *descr, DescrRec *rec);
// Application descriptor: explicit, ARD or APD.
bool DescrIsApp(const Descr *descr);
// "USER", "IRD", "ARD", "IPD", "APD" or "UNKNOWN_DESC".
const char *DescrTraceName(const Descr *descr);
