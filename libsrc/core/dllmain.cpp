/*
 * Brings the driver up and down as its library is attached and detached, and shows its message
 * boxes. DllAttach installs the log hook before anything can show a message, then readies the
 * sockets, the handle tables and the trace, and answers 0 as soon as a needed step fails.
 * DllDetach releases the handles while trace and sockets still work, and closes those last.
 */
#include "core/dllmain.h"

#include <cstdlib>

#include "core/objects.h"
#include "core/trace.h"
#include "dll/drventry.h"
#include "drv_mys/drv_ready.h"
#include "util/ulog.h"

HINSTANCE DriverInstance = nullptr;
HWND const kNoOwnerWindow = reinterpret_cast<HWND>(intptr_t(-2));
HWND MessageOwnerWindow = kNoOwnerWindow;

namespace {
DRV_OpTableRef ProcessOpTableRef;
LogChannel *TraceChannel = nullptr;

// Message boxes have no window here: their text goes to the driver's log.
void LogMessageBox(const char *line) { ulog_print(ULOG_ERROR, nullptr, 0, "%s", line); }
}  // namespace

int CheckWindowsVersionValue(DWORD version) {
  // GetVersion keeps the major version in the low byte: 0x80000A03 has the high bit set and major
  // version 3 and is refused, while 0x80000004 passes.
  if (version > 0x80000000u && (version & 0xFF) <= 3) return -1;
  return 0;
}

int CheckWindowsVersion() { return CheckWindowsVersionValue(GetVersion()); }

int ShowMessage(const char *text, const char *caption, unsigned style) {
  // Null means show nothing, whereas kNoOwnerWindow means show the box without an owner.
  if (!MessageOwnerWindow) return 0;
  HWND owner = MessageOwnerWindow == kNoOwnerWindow ? nullptr : MessageOwnerWindow;
  return MessageBoxA(owner, text, caption, style);
}

int ShowDriverMessage(const char *text, unsigned style) {
  char caption[201];
  LoadStringA(DriverInstance, 1, caption, int(sizeof caption));
  return ShowMessage(text, caption, style);
}

int DllAttach(HINSTANCE instance) {
  DriverInstance = instance;
  MessageBoxLogHook = LogMessageBox;
  char text[201];
  if (CheckWindowsVersion() != 0) {
    LoadStringA(DriverInstance, 202, text, int(sizeof text));
    ShowDriverMessage(text, MB_ICONEXCLAMATION);
    return 0;
  }
  if (!drv_init_sockets()) return 0;
  AgentReady = 1;
  if (HandlesInit() != 0) {
    LoadStringA(DriverInstance, 5, text, int(sizeof text));
    ShowDriverMessage(text, MB_ICONEXCLAMATION);
    return 0;
  }
  DRV_InitOpTable(&ProcessOpTableRef);
  TraceOpen(TRACE_ODBC);
  if (FILE *f = TraceStreamFile(TRACE_ODBC)) TraceChannel = ulog_open_stream(f, 7, 0xFFFFFFFFu, 3);
  return 1;
}

void DllDetach() {
  // The handles left open are released without a word to the server but
  // the quit of each session.
  AgentUnloading();
  HandlesDone();
  if (TraceChannel) {
    // The channel writes to the stream that TraceClose shuts, so it is closed first.
    ulog_close(TraceChannel);
    std::free(TraceChannel);
    TraceChannel = nullptr;
  }
  TraceClose(TRACE_ODBC);
  drv_term_sockets();
}
