/*
 * Resolves the transaction manager's entry point in the named library and forwards the call to it,
 * keeping resolved pointers by library name in a map shared by all threads.
 */
#include "platform/dtc.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

HRESULT DtcGetTransactionManager(const char *library, const char *host, const char *tm_name,
                                 REFIID iid, uint32_t reserved1, uint16_t reserved2,
                                 void *reserved3, void **out) {
  if (out) *out = nullptr;
  if (!library || !*library || !out) return XACT_E_TMNOTAVAILABLE;
  static std::mutex mu;
  static std::map<std::string, DtcGetTransactionManagerFn> *found =
      new std::map<std::string, DtcGetTransactionManagerFn>;  // lives with the process
  DtcGetTransactionManagerFn fn = nullptr;
  {
    // Held across the load so that threads asking for one name do not load it twice, and released
    // before fn runs.
    std::lock_guard<std::mutex> g(mu);
    auto it = found->find(library);
    if (it != found->end()) {
      fn = it->second;
    } else {
      // The library stays loaded: objects it hands out live on after the call.
      void *lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
      if (lib)
        fn = reinterpret_cast<DtcGetTransactionManagerFn>(dlsym(lib, "DtcGetTransactionManager"));
      // Only a found entry point is remembered, so a name that failed is tried afresh next time.
      if (fn) (*found)[library] = fn;
    }
  }
  if (!fn) return XACT_E_TMNOTAVAILABLE;
  return fn(host, tm_name, iid, reserved1, reserved2, reserved3, out);
}
