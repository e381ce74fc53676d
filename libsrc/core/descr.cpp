// Descriptor objects and their record lists (see descr.h).
#include "core/descr.h"

#include <cstdlib>

#include "core/errors.h"
#include "dataxchg/bindings.h"

namespace {

// The statement wins when both owners are given. DescrAlloc passes a null statement for an
// explicit descriptor, which sends the error to the connection.
void set_owner_error(Stmt *stmt, Conn *conn, int32_t code) {
  if (stmt) {
    stmt->error = code;
  } else if (conn) {
    conn->error = code;
  }
}

}  // namespace

Descr *DescrAlloc(int16_t type, int16_t alloc, Stmt *stmt, Conn *conn) {
  Descr *d = static_cast<Descr *>(std::calloc(1, sizeof(Descr)));
  if (!d) {
    set_owner_error(alloc == DESC_ALLOC_AUTO ? stmt : nullptr, conn, E_NO_MEMORY);
    return nullptr;
  }
  d->type = type;
  d->alloc = alloc;
  if (alloc == DESC_ALLOC_AUTO) {
    d->owner_stmt = stmt;
  } else {
    d->owner_conn = conn;
  }
  d->magic = DESCR_MAGIC;
  d->error = 0;
  d->array_size = 1;
  d->count = 0;
  d->bind_type = SQL_BIND_BY_COLUMN;
  // Record 0 is not included in count, which stays 0. The statement's pointers are set only after
  // this allocation, so a failure can free the descriptor while nothing refers to it.
  d->recs = static_cast<DescrRec *>(std::calloc(1, sizeof(DescrRec)));
  if (!d->recs) {
    std::free(d);
    set_owner_error(alloc == DESC_ALLOC_AUTO ? stmt : nullptr, conn, E_NO_MEMORY);
    return nullptr;
  }
  if (alloc == DESC_ALLOC_AUTO && stmt) {
    switch (type) {
      case DESC_IRD: stmt->ird = d; break;
      case DESC_IPD: stmt->ipd = d; break;
      // imp_ard keeps the implicit descriptor while ard may move to an explicit one; DescrFree
      // uses it to switch back. The APD works the same way, and the IRD and IPD have no such pair.
      case DESC_ARD: stmt->imp_ard = stmt->ard = d; break;
      case DESC_APD: stmt->imp_apd = stmt->apd = d; break;
      default: break;
    }
  }
  return d;
}

// Accepts null. For an implicit descriptor the statement's own pointers are not cleared, so they
// must not be used afterwards.
void DescrFree(Descr *descr) {
  if (!descr) return;
  if (descr->alloc == DESC_ALLOC_USER) {
    // Statements that use this descriptor get their implicit one back.
    DescrForEachUser(descr, [](Stmt *s, bool as_ard) {
      if (as_ard) {
        s->ard = s->imp_ard;
        StmtApplyARD(s, s->ard);
      } else {
        s->apd = s->imp_apd;
        StmtApplyAPD(s, s->apd);
      }
      // True keeps the walk going, so every user is switched, and a statement that has the
      // descriptor as both ARD and APD is visited for each.
      return true;
    });
  }
  DescrRec *r = descr->recs;
  while (r) {
    DescrRec *next = r->next;
    DescrRecReset(r);
    std::free(r);
    r = next;
  }
  descr->recs = nullptr;
  ErrMsgListFree(&descr->msgs);
  // The handle goes first: a connection closing on another thread scans
  // the table (under HandleLock) and reads the records it still finds
  // there.
  if (descr->handle) HandleUnregister(&DescrTable, descr->handle);
  descr->magic = RELEASED_MAGIC;
  std::free(descr);
}

int DescrRecCount(const Descr *descr) {
  int n = 0;
  for (const DescrRec *r = descr->recs ? descr->recs->next : nullptr; r; r = r->next) ++n;
  return n;
}

// Follows n links from record 0, so the cost grows with n. A negative number gives null.
DescrRec *DescrGetRec(const Descr *descr, int n) {
  if (n < 0) return nullptr;
  DescrRec *r = descr->recs;
  while (r && n-- > 0) r = r->next;
  return r;
}

// Keeps the link, so a record can be reset while it is in a list. The record must already be
// initialised, because its old name is freed.
void DescrRecDefaults(const Descr *descr, DescrRec *rec) {
  DescrRec *next = rec->next;
  DescrRecReset(rec);
  *rec = DescrRec();
  rec->next = next;
  // Explicit descriptors keep all-zero records, as do those of an IRD.
  if (descr->alloc == DESC_ALLOC_USER) return;
  switch (descr->type) {
    case DESC_ARD:
    case DESC_APD:
      rec->type = SQL_C_DEFAULT;
      rec->concise_type = SQL_C_DEFAULT;
      break;
    case DESC_IPD: rec->parameter_type = SQL_PARAM_INPUT; break;
    default: break;
  }
}

// Finds the tail once and appends from there: with a count of 2, an n of 5 adds three records and
// an n of 2 or less adds none.
int DescrExtendRecs(Descr *descr, int n) {
  if (n > DESC_MAX_RECS) return E_BAD_DESC_INDEX;
  DescrRec *last = descr->recs;
  while (last && last->next) last = last->next;
  while (last && descr->count < n) {
    DescrRec *r = static_cast<DescrRec *>(std::calloc(1, sizeof(DescrRec)));
    if (!r) return E_NO_MEMORY;
    DescrRecDefaults(descr, r);
    last->next = r;
    last = r;
    // Counted one by one, so when memory runs out the records already added stay and count still
    // matches the list.
    ++descr->count;
  }
  return 0;
}

// Record 0 always survives, even for a negative n. Until the caller lowers count, DescrExtendRecs
// is misled: after cutting 5 records to 2, extending to 4 would add nothing.
void DescrTruncateRecs(Descr *descr, int n) {
  DescrRec *keep = DescrGetRec(descr, n < 0 ? 0 : n);
  if (!keep) return;
  DescrRec *r = keep->next;
  keep->next = nullptr;
  while (r) {
    DescrRec *next = r->next;
    DescrRecReset(r);
    std::free(r);
    r = next;
  }
}

// Only the name is owned and freed; the other three pointers are just dropped. The remaining
// fields keep their values.
void DescrRecReset(DescrRec *rec) {
  rec->data_ptr = nullptr;
  rec->indicator_ptr = nullptr;
  rec->octet_length_ptr = nullptr;
  std::free(rec->name);
  rec->name = nullptr;
}

bool DescrIsApp(const Descr *descr) {
  return descr->alloc == DESC_ALLOC_USER || descr->type == DESC_ARD || descr->type == DESC_APD;
}

const char *DescrTraceName(const Descr *descr) {
  if (descr->alloc == DESC_ALLOC_USER) return "USER";
  switch (descr->type) {
    case DESC_IRD: return "IRD";
    case DESC_ARD: return "ARD";
    case DESC_IPD: return "IPD";
    case DESC_APD: return "APD";
    default: return "UNKNOWN_DESC";
  }
}
