// Process attach and detach of the driver libraries.
//
// On Linux the loader runs the constructor and destructor below; hosts that
// call LibMain and WEP themselves reach the same functions, which run their
// work once however often they are called.
#include <atomic>

#include "core/dllmain.h"
#include "platform/wintypes.h"

namespace {
std::atomic<int> g_attached{0};  // 0 never, 1 attached, 2 detached

void attach_once() {
  int expected = 0;
  if (g_attached.compare_exchange_strong(expected, 1)) DllAttach();
}

void detach_once() {
  int expected = 1;
  if (g_attached.compare_exchange_strong(expected, 2)) DllDetach();
}

__attribute__((constructor)) void kor_library_load() { attach_once(); }
__attribute__((destructor)) void kor_library_unload() { detach_once(); }
}  // namespace

// Windows' DLL_PROCESS_ATTACH is 1 and DLL_PROCESS_DETACH is 0.
KOR_EXPORT int LibMain(void *instance, uint32_t reason, void *reserved) {
  (void)instance;
  (void)reserved;
  if (reason == 1) attach_once();
  else if (reason == 0) detach_once();
  return 1;
}

KOR_EXPORT int WEP(int exit_type) {
  (void)exit_type;
  detach_once();
  return 1;
}
