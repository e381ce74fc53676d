/*
 * Writes the driver's trace text to two streams, one for ODBC calls and one for XA work, which can
 * be separate files or share standard error. TraceOpen resolves the configured destination, fills
 * the stream's slot, raises TraceLevel and writes a header; the log functions then append to that
 * slot until TraceClose writes a footer and empties it. The slots are read and changed under one
 * lock, while the log functions first test TraceLevel without it, so a disabled trace costs one
 * comparison. TraceFormatArgs stands apart: it touches no stream and only builds text in the
 * caller's buffer.
 */
#include "core/trace.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "core/setup.h"
#include "platform/privfile.h"
#include "platform/winbase.h"
#include "platform/winsys.h"
#include "util/strutil.h"

int32_t TraceLevel = 0;

namespace {

// Indexed by TRACE_ODBC and TRACE_XA, and used under trace_lock(). Both slots may hold stderr at
// once.
FILE *g_streams[2] = {nullptr, nullptr};

// Innermost lock of the driver. It lives for the whole process, so a thread
// that traces while another closes the streams never meets a deleted lock.
// (Built in static storage and never destroyed.)
std::recursive_mutex &trace_lock() {
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static std::recursive_mutex *m = new (storage) std::recursive_mutex;
  return *m;
}

std::string local_time(const char *fmt) {
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char buf[200];
  // strftime returns 0 when the text does not fit, so the result is then an empty string.
  size_t n = strftime(buf, sizeof buf, fmt, &tmv);
  return std::string(buf, n);
}

std::string user_name() {
  char buf[256];
  DWORD size = sizeof buf;
  if (!GetUserNameA(buf, &size)) return std::string();
  return std::string(buf);
}

// Reads the configured value; false when there is none.
bool read_config(std::string *value) {
  const char *env = std::getenv("BRW_DEBUGFILE");
  if (env) {
    *value = env;
    // A variable that is set but empty ends the search here, so it turns tracing off even when the
    // set-up key names a file.
    return !value->empty();
  }
  char buf[1024];
  SetupRegGetValue("ODBC", "DebugFile", "", buf, int(sizeof buf));
  *value = buf;
  return !value->empty();
}

void write_line(FILE *f, const char *text) {
  std::fputs(text, f);
  std::fputc('\n', f);
  // Flushing per line keeps the last lines available if the process dies abruptly.
  std::fflush(f);
}

}  // namespace

std::string TraceExpandName(const char *tmpl, long pid, const std::string &time_text,
                            const std::string &user) {
  std::string out;
  // With pid 42, "$Htmp$Ht$P.log" becomes "/tmp/t42.log".
  for (const char *p = tmpl; *p; ++p) {
    if (*p != '$') {
      out += *p;
      continue;
    }
    char c = p[1];
    // Stopping here also keeps p in bounds: the two increments would otherwise step over the
    // terminator.
    if (c == '\0') break;  // a "$" at the end ends the name
    ++p;
    switch (c) {
      case '$': out += '$'; break;
      case 'H':
      case 'h': out += '/'; break;
      case 'P':
      case 'p': out += std::to_string(pid); break;
      case 'T':
      case 't': out += time_text; break;
      case 'U':
      case 'u': out += user; break;
      default: break;  // unknown escape: both characters are dropped
    }
  }
  return out;
}

FILE *TraceStreamFile(int stream) {
  if (stream != TRACE_ODBC && stream != TRACE_XA) return nullptr;
  std::lock_guard<std::recursive_mutex> g(trace_lock());
  return g_streams[stream];
}

void TraceOpen(int stream) {
  if (stream != TRACE_ODBC && stream != TRACE_XA) return;
  std::string value;
  if (!read_config(&value)) return;
  FILE *f = nullptr;
  bool to_stderr = value == "stderr";
  {
    std::lock_guard<std::recursive_mutex> g(trace_lock());
    // An open stream is never opened again: that would truncate it.
    if (g_streams[stream]) return;
    if (to_stderr) {
      // Both slots are filled at once, so a later TraceOpen for the other stream finds it open and
      // returns without a header.
      g_streams[TRACE_ODBC] = g_streams[TRACE_XA] = stderr;
      TraceLevel = 1;
      f = stderr;
    } else {
      std::string name = TraceExpandName(value.c_str(), long(GetCurrentProcessId()),
                                         local_time("%Y%m%d-%H%M%S"), user_name());
      // Keeps the two streams apart when the template expands to the same name for both.
      if (stream == TRACE_XA) name += "-xa";
      // Private to the user, never through a symbolic link, not inherited.
      f = kor_fopen_private_write(name.c_str());
      // On failure the slot stays null and TraceLevel is unchanged, so this stream stays silent.
      if (!f) return;
      g_streams[stream] = f;
      TraceLevel = 2;
    }
  }
  std::string started = local_time("** started on %a %b %d %H:%M:%S %Y **");
  std::lock_guard<std::recursive_mutex> g(trace_lock());
  if (stream == TRACE_XA) {
    write_line(f, "** Brantlow XA Trace File **");
    write_line(f, started.c_str());
    write_line(f, "");
  } else {
    char head[400];
    snprintf(head, sizeof head, "** Brantlow ODBC Trace file for %s **", get_program_name());
    write_line(f, head);
    write_line(f, started.c_str());
  }
}

void TraceClose(int stream) {
  if (stream != TRACE_ODBC && stream != TRACE_XA) return;
  std::lock_guard<std::recursive_mutex> g(trace_lock());
  FILE *f = g_streams[stream];
  if (!f) return;
  std::string finished = local_time("\n** finished on %a %b %d %H:%M:%S %Y **");
  write_line(f, finished.c_str());
  write_line(f, "** normal end **");
  g_streams[stream] = nullptr;
  // stderr belongs to the process and is not closed here.
  if (f != stderr && f != g_streams[1 - stream]) std::fclose(f);
  // The level drops only when both slots are empty; closing one stream must not silence the other.
  if (!g_streams[0] && !g_streams[1]) TraceLevel = 0;
}

void TraceLogV(const char *format, va_list ap) {
  if (TraceLevel == 0) return;
  std::lock_guard<std::recursive_mutex> g(trace_lock());
  FILE *f = g_streams[TRACE_ODBC];
  // A nonzero level does not prove this stream is open: the XA stream alone may have raised it.
  if (!f) return;
  std::vfprintf(f, format, ap);
  std::fputc('\n', f);
  std::fflush(f);
}

void TraceLog(const char *format, ...) {
  if (TraceLevel == 0) return;
  va_list ap;
  va_start(ap, format);
  TraceLogV(format, ap);
  va_end(ap);
}

void TraceLogXA(int flag, const char *format, ...) {
  if (TraceLevel == 0) return;
  long tid = long(GetCurrentThreadId());
  // Held from the prefix to the line end, so lines from different threads do not mix.
  std::lock_guard<std::recursive_mutex> g(trace_lock());
  FILE *f = g_streams[TRACE_XA];
  if (!f) return;
  if (flag) std::fprintf(f, "[%ld] ", tid);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(f, format, ap);
  va_end(ap);
  std::fputc('\n', f);
  std::fflush(f);
}

void TraceWriteXA(const char *text) {
  if (TraceLevel == 0 || !text) return;
  std::lock_guard<std::recursive_mutex> g(trace_lock());
  FILE *f = g_streams[TRACE_XA];
  if (!f) return;
  std::fputs(text, f);
  std::fflush(f);
}

void TraceFormatArgs(char *buf, size_t size, const char *format, const TraceArg *args, int nargs) {
  if (!buf || size == 0) return;
  buf[0] = '\0';
  if (!format) return;
  size_t used = 0;
  int next = 0;
  auto append = [&](const char *s, size_t n) {
    if (used + 1 >= size) return;
    // One byte is reserved for the terminator: with size 8 and used 5, room is 2 and the null
    // lands at index 7.
    size_t room = size - 1 - used;
    if (n > room) n = room;
    std::memcpy(buf + used, s, n);
    used += n;
    buf[used] = '\0';
  };
  // Hands over the next argument as raw 64-bit contents, so a signed -1 arrives as all ones; the
  // conversions below narrow it. Once the arguments run out it returns 0 without advancing.
  auto arg_u = [&]() -> uint64_t {
    if (next >= nargs) return 0;
    const TraceArg &a = args[next++];
    switch (a.kind) {
      case TraceArg::Signed: return uint64_t(a.s);
      case TraceArg::Unsigned: return a.u;
      default: return uint64_t(reinterpret_cast<uintptr_t>(a.p));
    }
  };
  const char *p = format;
  while (*p) {
    const char *pct = std::strchr(p, '%');
    if (!pct) {
      append(p, std::strlen(p));
      break;
    }
    append(p, size_t(pct - p));
    // q scans the conversion while pct keeps its start for the copy-through case. The flag loop
    // tests *q first because strchr also matches the terminating null.
    const char *q = pct + 1;
    if (*q == '%') {
      append("%", 1);
      p = q + 1;
      continue;
    }
    // flags and width
    std::string spec = "%";
    while (*q && std::strchr("-+ #0", *q)) spec += *q++;
    while (*q >= '0' && *q <= '9') spec += *q++;
    // Length modifiers are consumed but not added to spec; the integer cases add their own 'l' to
    // match the long they pass.
    bool is_long = false;
    while (*q == 'l' || *q == 'h') {
      if (*q == 'l') is_long = true;
      ++q;
    }
    // For a format that ends inside a conversion, q stays on the terminator, so the outer loop
    // ends after the fragment is copied.
    char conv = *q ? *q++ : '\0';
    char piece[64];
    piece[0] = '\0';
    switch (conv) {
      case 'd':
      case 'i': {
        uint64_t v = arg_u();
        spec += "ld";
        // Only the low 32 bits count, whatever the host's long: 4294967295 prints as -1 here and
        // as 4294967295 under %u.
        long sv = is_long ? long(int32_t(uint32_t(v))) : long(int(uint32_t(v)));
        snprintf(piece, sizeof piece, spec.c_str(), sv);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        uint64_t v = arg_u();
        spec += 'l';
        spec += conv;
        snprintf(piece, sizeof piece, spec.c_str(), static_cast<unsigned long>(uint32_t(v)));
        break;
      }
      case 'p': {
        uint64_t v = arg_u();
        spec += 'p';
        snprintf(piece, sizeof piece, spec.c_str(), reinterpret_cast<void *>(uintptr_t(v)));
        break;
      }
      default:
        // Not a conversion the trace formats use: copy it as it stands.
        append(pct, size_t(q - pct));
        // No argument is consumed, so the next supported conversion receives the one this might
        // have seemed to use.
        p = q;
        continue;
    }
    append(piece, std::strlen(piece));
    p = q;
  }
}
