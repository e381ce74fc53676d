// Helpers of the exported entry points: call-record definitions, the
// conversions of the W forms, and the registry of implemented functions that
// SQLGetFunctions reports.
#pragma once

#include <cstdlib>

#include "core/callodbc.h"

template <typename Obj, typename... P>
using Rec = CallRec<SQLRETURN (*)(Obj *, P...)>;

// A record with its body.
#define KOR_REC(var, name, fmt, async, clear, kind, body, Obj, ...) \
  const Rec<Obj, ##__VA_ARGS__> var = {{name, fmt, async, clear, kind, false}, body}
// A record whose body comes with a later part of the driver: it answers
// "Driver not capable" and SQLGetFunctions does not report the function.
#define KOR_REC_STUB(var, name, fmt, async, kind, Obj, ...)               \
  const Rec<Obj, ##__VA_ARGS__> var = {{name, fmt, async, 1, kind, true}, \
                                       &NotCapable<Obj, ##__VA_ARGS__>}

// An ODBC function and the call records that serve it; it is implemented
// when one of its records has a body (SQLCancel, which has no record, is
// listed with its own flag).
struct FunctionImpl {
  uint16_t id;
  const CallDesc *recs[4];
  bool no_record_implemented;
};
// Every group of entry points lists its functions.
extern const FunctionImpl kHandleFunctions[];
extern const int kHandleFunctionCount;
extern const FunctionImpl kDiagFunctions[];
extern const int kDiagFunctionCount;
extern const FunctionImpl kConnFunctions[];
extern const int kConnFunctionCount;
extern const FunctionImpl kStmtFunctions[];
extern const int kStmtFunctionCount;
extern const FunctionImpl kDescFunctions[];
extern const int kDescFunctionCount;

// True when SQLGetFunctions reports the function (by ODBC identifier).
bool FunctionReported(int id);

// A wide input argument converted to a terminated internal (UTF-8) copy.
// A null text stays null with its length; a length that is negative and not
// SQL_NTS is passed on unchanged with an empty text, so the body refuses it
// exactly as the narrow form would.
class WideIn {
 public:
  ~WideIn() { std::free(copy_); }
  // False when memory runs out.
  bool Set(const SQLWCHAR *text, int32_t length);
  SQLCHAR *text() const { return text_; }
  int32_t length() const { return length_; }
  // The text holds a surrogate that is not half of a pair: no UTF-8 can
  // carry it, and the call is refused (WideRefusal).
  bool ill_formed() const { return ill_formed_; }

 private:
  char *copy_ = nullptr;
  SQLCHAR *text_ = nullptr;
  int32_t length_ = 0;
  bool ill_formed_ = false;
};

// 0, or the error that refuses a W call one of whose converted texts is
// ill-formed UTF-16: 22018, the state of a value that is no text of the
// type. Such a call runs as CallODBCRefused.
template <typename... W>
int32_t WideRefusal(const W &...texts) {
  return (texts.ill_formed() || ...) ? E_CAST_VALUE : 0;
}

// CallODBC for a W entry point, or CallODBCRefused when `refusal` (a
// WideRefusal) is not 0.
template <typename Rec, typename... A>
SQLRETURN CallODBCWide(int32_t refusal, const Rec &rec, SQLHANDLE handle, A... args) {
  return refusal ? CallODBCRefused(rec, refusal, handle, args...) : CallODBC(rec, handle, args...);
}

// The internal (UTF-8) buffer behind a wide output argument of `chars`
// characters: 4 bytes per character and a terminator, sizes in 32 bits.
class WideOut {
 public:
  ~WideOut() { std::free(buf_); }
  // False when memory runs out. A size of 0 or less gets no buffer and is
  // passed on as it stands (the body refuses a negative size).
  bool Alloc(const SQLWCHAR *app_buffer, int32_t chars);
  SQLCHAR *buffer() const { return reinterpret_cast<SQLCHAR *>(buf_); }
  // The byte size to hand to the body, clamped to `limit`.
  int32_t bytes(int32_t limit) const { return bytes_ > limit ? limit : bytes_; }
  // Converts the body's text into the application's buffer (after a
  // successful call). Returns true when it had to be cut; *chars_out gets
  // the full length in characters (also without an application buffer).
  bool Deliver(SQLWCHAR *app_buffer, int32_t chars, int32_t *chars_out) const;

 private:
  char *buf_ = nullptr;
  int32_t bytes_ = 0;
};

// Records "Data was truncated" (01004) on a handle after a W call cut its
// output, when the handle is still a live object of its kind and no call
// runs on its connection.
void MarkTruncated(int kind, SQLHANDLE handle);

// Stores a 32-bit length into a 16-bit length argument, clamped.
inline void StoreLen16(SQLSMALLINT *out, int32_t v) {
  if (out) *out = SQLSMALLINT(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}
