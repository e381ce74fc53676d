/*
 * Moves wide-character arguments through UTF-8 and answers two side questions for handles and
 * function ids. WideIn::Set makes a UTF-8 copy of an input text. WideOut::Alloc makes a zeroed
 * UTF-8 buffer and Deliver later converts its content for the application, so Deliver does nothing
 * until Alloc has made one. MarkTruncated notes a cut text in a handle's error word, and
 * FunctionReported reads a table built on its first call.
 */
#include <cstring>

#include "core/entry.h"
#include "core/errors.h"
#include "util/utf.h"

bool WideIn::Set(const SQLWCHAR *text, int32_t length) {
  static SQLCHAR empty[1] = {0};
  length_ = length;
  if (!text) {
    text_ = nullptr;
    return true;
  }
  // A negative length other than SQL_NTS stays in length_, while text_ becomes an empty string and
  // so differs from a null argument.
  if (length < 0 && length != SQL_NTS) {
    text_ = empty;
    return true;
  }
  ill_formed_ = !wide_well_formed(text, length == SQL_NTS ? -1 : long(length));
  copy_ = wide_to_utf8_ndup(text, length);
  if (!copy_) return false;
  text_ = reinterpret_cast<SQLCHAR *>(copy_);
  // The caller's count was in wide units and does not fit the UTF-8 copy.
  length_ = SQL_NTS;
  return true;
}

bool WideOut::Alloc(const SQLWCHAR *app_buffer, int32_t chars) {
  if (chars <= 0 || !app_buffer) {
    bytes_ = chars < 0 ? chars : 0;
    return true;
  }
  // Four bytes per character plus a zero byte: 10 characters give a 41-byte buffer, and bytes_
  // says 40.
  int64_t bytes = int64_t(chars) * 4;
  buf_ = static_cast<char *>(std::calloc(size_t(bytes) + 1, 1));
  if (!buf_) return false;
  bytes_ = int32_t(bytes > INT32_MAX ? INT32_MAX : bytes);
  return true;
}

bool WideOut::Deliver(SQLWCHAR *app_buffer, int32_t chars, int32_t *chars_out) const {
  if (!buf_) return false;
  // The unit count is 16 bits wide, so 70000 is passed as 65535; a null buffer passes 0 and still
  // gets the full length.
  uint16_t units = app_buffer ? uint16_t(chars > 0xFFFF ? 0xFFFF : chars) : 0;
  uint16_t full = 0;
  int r = utf8_to_wide_out(buf_, app_buffer, units, &full);
  if (chars_out) *chars_out = full;
  return app_buffer && r != 0;
}

void MarkTruncated(int kind, SQLHANDLE api_handle) {
  uint32_t h = 0;
  if (!HandleFromApi(api_handle, &h) || !DriverInitialised) return;
  EnterCriticalSection(&HandleLock);
  switch (kind) {
    case HK_DBC: {
      Conn *c = static_cast<Conn *>(htab_lookup(&ConnTable, h));
      // A connection inside a call keeps its error word, which belongs to that call.
      if (c && c->magic == CONN_MAGIC && !ConnBusy(c)) c->error = E_TRUNCATED;
      break;
    }
    case HK_STMT: {
      Stmt *s = static_cast<Stmt *>(htab_lookup(&StmtTable, h));
      if (s && s->magic == STMT_MAGIC && s->conn && !ConnBusy(s->conn)) s->error = E_TRUNCATED;
      break;
    }
    default: break;
  }
  LeaveCriticalSection(&HandleLock);
}

namespace {

constexpr int kFunctionIds = SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16;

// Whether a function has a body, by function id: worked out once from the
// entry-point groups (which never change), since the driver manager asks
// for all of them after every connect.
struct ReportedSet {
  bool implemented[kFunctionIds] = {};
  ReportedSet() {
    struct Group {
      const FunctionImpl *list;
      int count;
    };
    const Group groups[] = {{kHandleFunctions, kHandleFunctionCount},
                            {kDiagFunctions, kDiagFunctionCount},
                            {kConnFunctions, kConnFunctionCount},
                            {kStmtFunctions, kStmtFunctionCount},
                            {kDescFunctions, kDescFunctionCount}};
    bool seen[kFunctionIds] = {};
    for (const Group &g : groups) {
      for (int i = 0; i < g.count; ++i) {
        const FunctionImpl &f = g.list[i];
        // The first listing of an id decides.
        if (f.id >= kFunctionIds || seen[f.id]) continue;
        seen[f.id] = true;
        // One record that is neither null nor a stub is enough, even without the flag.
        bool body = f.no_record_implemented;
        for (const CallDesc *r : f.recs)
          if (r && !r->stub) body = true;
        implemented[f.id] = body;
      }
    }
  }
};

}  // namespace

bool FunctionReported(int id) {
  static const ReportedSet set;
  return id > 0 && id < kFunctionIds && set.implemented[id];
}
