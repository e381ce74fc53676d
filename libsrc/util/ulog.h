// The logging library: one formatted line per call to every open channel
// whose level and category mask accept it. Without any channel ever opened,
// nothing is written anywhere: the driver's log lines reach the host
// application's standard error only through a channel the user asked for
// (the trace set to "stderr").
//
// Formats are printf formats plus three expansions of this library: "%F" the
// source file, "%L" the line and "%m" the system text of the errno value
// current when the call began. A format yields exactly one line: whatever
// follows a newline in it is dropped. Lines are limited to 2048 bytes.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Levels.
enum {
  ULOG_EMERG = 0,
  ULOG_ALERT = 1,
  ULOG_CRIT = 2,
  ULOG_ERROR = 3,
  ULOG_WARNING = 4,
  ULOG_NOTICE = 5,
  ULOG_INFO = 6,
  ULOG_DEBUG = 7,
};

// Style bits of a channel.
enum {
  ULOG_DAYHEADER = 0x01,  // "\n\t\t%a %b %d %Y\n" before the first line of a day
  ULOG_TIME = 0x02,       // time stamp (with the date unless ULOG_DAYHEADER)
  ULOG_LEVEL = 0x04,      // level name
  ULOG_PROGNAME = 0x08,   // program name
  ULOG_SOURCE = 0x10,     // "(file:line)"
};

struct LogChannel;
typedef void (*ULogEmit)(LogChannel *channel, int level, const char *text);
typedef void (*ULogClose)(LogChannel *channel);

struct LogChannel {
  LogChannel *next, *prev;  // circular list around a static head
  uint32_t mask[8];         // per level, the categories accepted
  uint32_t style;
  int32_t last_month, last_day, last_year;  // date of the last day header
  ULogEmit emit;
  ULogClose close;
  FILE *stream;
};

#define ULOG_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Logs in category 1. Returns 0.
int ulog_print(int level, const char *file, int line, const char *format, ...) ULOG_PRINTF(4, 5);
int ulog_vprint(int level, const char *file, int line, uint32_t category, const char *format,
                va_list args) ULOG_PRINTF(5, 0);
int ulog_printf(int level, const char *file, int line, uint32_t category, const char *format, ...)
    ULOG_PRINTF(5, 6);
int ulog_error(const char *format, ...) ULOG_PRINTF(1, 2);
int ulog_warning(const char *format, ...) ULOG_PRINTF(1, 2);
int ulog_info(const char *format, ...) ULOG_PRINTF(1, 2);
int ulog_debug(const char *format, ...) ULOG_PRINTF(1, 2);

// Channels: each is linked at the front of the list; null when memory runs
// out. The owner ends a channel with ulog_close, then free.
LogChannel *ulog_channel_new(int level, uint32_t categories, uint32_t style);
LogChannel *ulog_open_callback(ULogEmit emit, ULogClose close, int level, uint32_t categories,
                               uint32_t style);
// Writes to the stream; closing the channel leaves the stream open.
LogChannel *ulog_open_stream(FILE *stream, int level, uint32_t categories, uint32_t style);
// Writes to the stream and closes it with the channel.
LogChannel *ulog_adopt_stream(FILE *stream, int level, uint32_t categories, uint32_t style);
// Appends to the file (created with mode 0600 when new).
LogChannel *ulog_open_file(const char *path, int level, uint32_t categories, uint32_t style);
LogChannel *ulog_open_null(void);
void ulog_stream_emit(LogChannel *channel, int level, const char *text);
void ulog_stream_close(LogChannel *channel);
// Accept the categories at the level and every more urgent one; refuse them
// at less urgent levels.
void ulog_set_level(LogChannel *channel, int level, uint32_t categories);
void ulog_set_level_all(LogChannel *channel, int level);
int ulog_close(LogChannel *channel);
void ulog_close_all(void);

// The C library's text for an error number, or "Unknown error %u". The text
// lies in a buffer of the calling thread, valid until its next call.
const char *sys_errtext(int errnum);

// Copies the source with its terminator; returns the target's terminator.
char *str_copy_end(char *target, const char *source);

// Builds the format that reaches vsnprintf (see above) into a buffer of the
// given size: "%F", "%L" and "%m" expanded, the text cut at its first
// newline, one newline and a terminator appended.
void ulog_expand_format(const char *format, char *buffer, size_t size, int saved_errno,
                        const char *file, int line);
