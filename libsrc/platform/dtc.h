// The distributed transaction coordinator's interfaces as the driver uses
// them: a transaction (ITransaction), the XA helper through which a
// resource manager registers and enlists (IDtcToXaHelperSinglePipe), the
// resource side the driver implements (ITransactionResourceAsync) and the
// coordinator's side of an enlistment (ITransactionEnlistmentAsync).
//
// There is no coordinator on this platform: DtcGetTransactionManager is
// looked up at run time in a library that a setting names (the caller reads
// the setting); without one it fails with XACT_E_TMNOTAVAILABLE.
#pragma once

#include <cstdint>

#include "platform/wincom.h"
#include "platform/wintypes.h"

struct xid_t;

typedef int32_t BOOL32;

// XACT HRESULTs.
constexpr HRESULT XACT_S_READONLY = HRESULT(0x0004D002u);
constexpr HRESULT XACT_E_ABORTED = HRESULT(0x8004D019u);
constexpr HRESULT XACT_E_TMNOTAVAILABLE = HRESULT(0x8004D01Bu);
constexpr HRESULT XACT_E_NOTRANSACTION = HRESULT(0x8004D00Eu);
constexpr HRESULT XACT_E_INDOUBT = HRESULT(0x8004D016u);

// A 16-byte reason or unit-of-work id, passed on untouched.
struct BOID {
  uint8_t rgb[16];
};
typedef BOID XACTUOW;

// {69E971F0-23CE-11CF-AD60-00AA00A74CCD}
constexpr IID IID_ITransactionResourceAsync = {
    0x69E971F0, 0x23CE, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
// {47ED4971-53B3-11D1-BBB9-00C04FD658F6}
constexpr IID IID_IDtcToXaHelperSinglePipe = {
    0x47ED4971, 0x53B3, 0x11D1, {0xBB, 0xB9, 0x00, 0xC0, 0x4F, 0xD6, 0x58, 0xF6}};

// A transaction of the coordinator, as the application holds it.
class ITransaction : public IUnknown {
 public:
  virtual HRESULT Commit(BOOL32 retaining, uint32_t commit_type, uint32_t rm_flags) = 0;
  virtual HRESULT Abort(BOID *reason, BOOL32 retaining, BOOL32 async) = 0;

 protected:
  ~ITransaction() = default;
};

// The resource side of an enlistment: the coordinator calls it on threads
// of its own.
class ITransactionResourceAsync : public IUnknown {
 public:
  virtual HRESULT PrepareRequest(BOOL32 retaining, uint32_t rm_flags, BOOL32 want_moniker,
                                 BOOL32 single_phase) = 0;
  virtual HRESULT CommitRequest(uint32_t rm_flags, XACTUOW *new_uow) = 0;
  virtual HRESULT AbortRequest(BOID *reason, BOOL32 retaining, XACTUOW *new_uow) = 0;
  virtual HRESULT TMDown() = 0;

 protected:
  ~ITransactionResourceAsync() = default;
};

// The coordinator's side of an enlistment: the resource reports each
// outcome here.
class ITransactionEnlistmentAsync : public IUnknown {
 public:
  virtual HRESULT PrepareRequestDone(HRESULT hr, IUnknown *moniker, BOID *reason) = 0;
  virtual HRESULT CommitRequestDone(HRESULT hr) = 0;
  virtual HRESULT AbortRequestDone(HRESULT hr) = 0;

 protected:
  ~ITransactionEnlistmentAsync() = default;
};

// Registration of an X/Open resource manager with the coordinator.
class IDtcToXaHelperSinglePipe : public IUnknown {
 public:
  // open: the information string with which the coordinator reopens the
  // resource manager through the switch of client_library (a path).
  virtual HRESULT XARMCreate(const char *open, const char *client_library, uint32_t *cookie) = 0;
  virtual HRESULT ConvertTridToXID(ITransaction *transaction, uint32_t cookie, xid_t *xid) = 0;
  virtual HRESULT EnlistWithRM(uint32_t cookie, ITransaction *transaction,
                               ITransactionResourceAsync *resource,
                               ITransactionEnlistmentAsync **enlistment) = 0;
  virtual void ReleaseRMCookie(uint32_t cookie, BOOL32 normal) = 0;

 protected:
  ~IDtcToXaHelperSinglePipe() = default;
};

// The coordinator's entry point, as the configured library exports it.
typedef HRESULT (*DtcGetTransactionManagerFn)(const char *host, const char *tm_name, REFIID iid,
                                              uint32_t reserved1, uint16_t reserved2,
                                              void *reserved3, void **out);

// Looks DtcGetTransactionManager up in the library (loaded once per name
// and kept loaded) and calls it: XACT_E_TMNOTAVAILABLE when the name is
// empty, or the library cannot be loaded or lacks the entry point.
HRESULT DtcGetTransactionManager(const char *library, const char *host, const char *tm_name,
                                 REFIID iid, uint32_t reserved1, uint16_t reserved2,
                                 void *reserved3, void **out);
