// Trace files: a readable record of every ODBC call (the ODBC stream) and of
// the XA layer's work (the XA stream).
//
// Configuration, read at every TraceOpen: the environment variable
// BRW_DEBUGFILE when it is set (even empty), else the value "DebugFile" of
// the driver's set-up key. The value is "stderr" or a file-name template
// ($$ $, $H root directory, $P process id, $T local time, $U user name).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

enum TraceStream { TRACE_ODBC = 0, TRACE_XA = 1 };

// 0 off, 1 standard error, 2 trace files. Set while no call runs (attach).
extern int32_t TraceLevel;

void TraceOpen(int stream);
void TraceClose(int stream);
// One line on the ODBC stream.
void TraceLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void TraceLogV(const char *format, va_list ap);
// One line on the XA stream, with "[thread id] " in front when flag != 0.
void TraceLogXA(int flag, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Text as it is (it carries its own line ends) on the XA stream, written
// whole and flushed; nothing while the stream is closed.
void TraceWriteXA(const char *text);
// The open stream, or null (for the runtime log channel at attach).
FILE *TraceStreamFile(int stream);

// Expands a trace-file template. The parts that vary are passed in so the
// expansion can be tested: the process id, the local time text
// ("%Y%m%d-%H%M%S") and the user name (empty when unknown).
std::string TraceExpandName(const char *tmpl, long pid, const std::string &time_text,
                            const std::string &user);

// One argument of a traced call, as the call passed it.
struct TraceArg {
  enum Kind : uint8_t { Signed, Unsigned, Pointer } kind;
  union {
    int64_t s;
    uint64_t u;
    const void *p;
  };
};

// Formats the arguments with a trace format into buf (size bytes, cut to fit
// and always terminated). Each conversion takes the next argument and prints
// it as the conversion expects on the driver's original platform, where
// long is 32 bits: %d/%i an int, %u/%x/%X an unsigned int, %ld a 32-bit
// signed value, %lu/%lx/%lX a 32-bit unsigned value, %p a pointer. Missing
// arguments print as 0; "%%" prints '%'.
void TraceFormatArgs(char *buf, size_t size, const char *format, const TraceArg *args, int nargs);
