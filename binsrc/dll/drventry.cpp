// Process attach and detach of the driver libraries, and the socket
// start-up glue they run.
//
// On Linux the loader runs the constructor and destructor below; hosts that
// call LibMain and WEP themselves reach the same functions, which run their
// work once however often they are called.
#include "dll/drventry.h"

#include <atomic>
#include <mutex>

#include "core/dllmain.h"
#include "platform/winsock.h"
#include "platform/winsys.h"
#include "platform/wintypes.h"
#include "util/ulog.h"

int drv_init_sockets() {
  WSADATA data;
  if (WSAStartup(0x0202, &data) != 0) {
    ulog_print(7, __FILE__, __LINE__, "Unable to use Windows Sockets");
    return 0;
  }
  return 1;
}

int drv_term_sockets() {
  WSACleanup();
  return 1;
}

namespace {
std::mutex g_life_mutex;
int g_state = 0;  // 0 never attached, 1 attached, 2 detached
int g_attach_ok = 0;

int attach_once() {
  std::lock_guard<std::mutex> g(g_life_mutex);
  if (g_state == 0) {
    g_state = 1;
    g_attach_ok = DllAttach(KorThisModule());
  }
  return g_attach_ok;
}

void detach_once() {
  std::lock_guard<std::mutex> g(g_life_mutex);
  if (g_state != 1) return;
  g_state = 2;
  // A refused attach has nothing to release but what it started.
  if (g_attach_ok) DllDetach();
}

__attribute__((constructor)) void kor_library_load() { attach_once(); }
__attribute__((destructor)) void kor_library_unload() { detach_once(); }
}  // namespace

// LibMain(instance, data segment, heap size, command line): attaches the
// driver; 1 when it is ready, 0 when it refused to start.
KOR_EXPORT int LibMain(void *instance, uint16_t data_segment, uint16_t heap_size,
                       char *command_line) {
  (void)instance;
  (void)data_segment;
  (void)heap_size;
  (void)command_line;
  return attach_once();
}

KOR_EXPORT int WEP(int exit_type) {
  (void)exit_type;
  detach_once();
  return 1;
}
