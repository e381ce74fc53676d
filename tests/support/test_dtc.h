// A small in-process transaction coordinator for the tests, built as a
// shared library (libkortest_dtc.so) that the driver loads through
// BRW_DTCLIBRARY and the tests link. It exports DtcGetTransactionManager,
// hands out transactions (ITransaction), keeps the resource managers that
// register (XARMCreate) and enlist (EnlistWithRM), and drives their
// branches: each request is delivered on a thread of its own, so prepare
// and commit (or abort) always come on different threads, as a real
// coordinator may deliver them.
#pragma once

#include <cstdint>

#include "platform/dtc.h"

extern "C" {

// A new transaction (one reference, the caller's: release it with
// ->Release()). Its XIDs are "kdtc-<pid>-<n>" with the branch qualifier
// "rm<cookie>", format 0x4B44.
ITransaction *kdtc_begin();

// Phase 1: PrepareRequest to every enlisted resource, each on a new
// thread; answers the first failing result reported (PrepareRequestDone),
// XACT_S_READONLY when every resource answered it, else S_OK.
HRESULT kdtc_prepare(ITransaction *t);
// Phase 2: CommitRequest (or AbortRequest) to every resource that did not
// answer read-only, each on a new thread; answers the first failing result.
HRESULT kdtc_commit_phase(ITransaction *t);
HRESULT kdtc_abort(ITransaction *t);
// The coordinator fails: TMDown to every resource on a new thread; the
// transaction then releases its resources.
HRESULT kdtc_tm_down(ITransaction *t);
// Drops the transaction's references to its resources (as a coordinator
// does when a transaction is over).
void kdtc_forget(ITransaction *t);
// The number of resources enlisted, and the i-th of them (no reference
// added; null past the end).
int kdtc_enlisted(ITransaction *t);
ITransactionResourceAsync *kdtc_resource(ITransaction *t, int i);
// The branch XID of the transaction's first resource.
void kdtc_xid(ITransaction *t, xid_t *out);
// The threads (as numbers given to threads in order) that delivered the
// last prepare and the last commit or abort.
int kdtc_prepare_thread(ITransaction *t);
int kdtc_outcome_thread(ITransaction *t);

// The coordinator's availability: while 0, DtcGetTransactionManager
// answers XACT_E_TMNOTAVAILABLE.
void kdtc_set_available(int available);
// Makes the next XARMCreate (1) or EnlistWithRM (2) fail with E_FAIL.
void kdtc_fail_next(int which);
// What the last XARMCreate was given: the open string and the client
// library's path (copies valid until the next registration).
const char *kdtc_last_open();
const char *kdtc_last_client();
// Registrations made and not released (ReleaseRMCookie).
int kdtc_cookies_live();
}
