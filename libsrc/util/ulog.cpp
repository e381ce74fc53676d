// The logging library.
#include "util/ulog.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/privfile.h"
#include "util/strutil.h"
#include "util/utalloc.h"

namespace {

// Delivers formatted messages to a list of channels, each with its own level masks, style and emit
// callback. The printing functions end in ulog_vprint, which walks the circular list headed by
// g_head, builds a text for each accepting channel and hands it to emit. The opening functions all
// pass through ulog_channel_new, which links the channel in, and ulog_close takes it out again.
// The list has no lock, so channels must not be opened or closed while another thread logs.
const size_t kLineSize = 2048;

const char *const kLevelNames[8] = {"EMERG",   "ALERT",  "CRIT", "ERROR",
                                    "WARNING", "NOTICE", "INFO", "DEBUG"};

LogChannel g_head;                      // list head; links only
// Until this is set g_head.next is null, so the list must not be walked. It stays set after the
// last channel closes, when g_head is merely linked to itself.
std::atomic<bool> g_head_ready{false};  // set by the first channel

void head_init() {
  if (!g_head_ready.load()) {
    g_head.next = g_head.prev = &g_head;
    g_head_ready.store(true);
  }
}

int clamp_level(int level) { return level < 0 ? 0 : level > 7 ? 7 : level; }

// Category 0 reaches every channel, whatever its masks. The level indexes mask directly and must
// already be clamped to 0 .. 7.
bool accepts(const LogChannel *ch, int level, uint32_t category) {
  return category == 0 || (category & ch->mask[level]) != 0;
}

// Appends text to buf[*len], doubling every '%', within size - reserve bytes.
// Returns false when it did not fit whole (nothing of it is lost silently:
// what fitted stays).
bool append_escaped(char *buf, size_t *len, size_t limit, const char *text) {
  // Doubling matters because the result serves as a printf format: a file named a%d would
  // otherwise consume an argument.
  for (const char *p = text; *p; p++) {
    size_t need = *p == '%' ? 2 : 1;
    if (*len + need > limit) return false;
    buf[(*len)++] = *p;
    if (*p == '%') buf[(*len)++] = '%';
  }
  return true;
}

}  // namespace

const char *sys_errtext(int errnum) {
  // One buffer per thread: the text holds until the same thread's next call.
  thread_local char buffer[512];
  const char *text = errnum >= 0 ? strerrordesc_np(errnum) : nullptr;
  if (text) {
    snprintf(buffer, sizeof buffer, "%s", text);
  } else {
    snprintf(buffer, sizeof buffer, "Unknown error %u", (unsigned)errnum);
  }
  return buffer;
}

// Returns the address of the new terminator, so the next piece can be appended there without
// measuring again. The target must have room for the source and its terminator.
char *str_copy_end(char *target, const char *source) {
  size_t n = strlen(source);
  memcpy(target, source, n + 1);
  return target + n;
}

// Replaces %F, %L and %m by file, line and error text and leaves the other conversions for
// vsnprintf. Copying stops at the first newline, and one newline is then added, so "a\nb" logs
// just "a".
void ulog_expand_format(const char *format, char *buffer, size_t size, int saved_errno,
                        const char *file, int line) {
  if (size < 2) {
    if (size == 1) buffer[0] = '\0';
    return;
  }
  size_t limit = size - 2;  // room for the newline and the terminator
  size_t len = 0;
  const char *p = format ? format : "";
  while (*p && *p != '\n') {
    if (*p != '%') {
      if (len + 1 > limit) break;
      buffer[len++] = *p++;
      continue;
    }
    char next = p[1];
    // These letters are taken before printf sees them, so a format cannot use printf's own %F or
    // its L length modifier.
    if (next == 'F' || next == 'm') {
      const char *text = next == 'F' ? (file ? file : "") : sys_errtext(saved_errno);
      if (!append_escaped(buffer, &len, limit, text)) break;
      p += 2;
    } else if (next == 'L') {
      char num[16];
      snprintf(num, sizeof num, "%d", line);
      if (!append_escaped(buffer, &len, limit, num)) break;
      p += 2;
    } else if (next == '\0' || next == '\n') {
      // A lone '%' at the end: written as a literal percent sign.
      if (len + 2 > limit) break;
      buffer[len++] = '%';
      buffer[len++] = '%';
      p++;
    } else {
      // The percent sign and the character after it are copied as a pair. That keeps "%%m" a
      // literal "%m" rather than an error text, and no cut can fall between the two.
      if (len + 2 > limit) break;
      buffer[len++] = '%';
      buffer[len++] = next;
      p += 2;
    }
  }
  buffer[len++] = '\n';
  buffer[len] = '\0';
}

int ulog_vprint(int level, const char *file, int line, uint32_t category, const char *format,
                va_list args) {
  // Without a channel nothing is written: the host application's standard
  // error is its own, and a log goes where the user asked for one (the
  // trace file, or standard error when the trace is set to "stderr").
  if (!g_head_ready.load()) return 0;
  // Taken before the library calls below can change errno, because %m must report the caller's
  // value.
  int saved_errno = errno;
  char expanded[kLineSize];
  level = clamp_level(level);
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  int month = tm.tm_mon + 1, day = tm.tm_mday, year = tm.tm_year + 1900;
  bool have_format = false;
  for (LogChannel *ch = g_head.next; ch != &g_head; ch = ch->next) {
    if (!accepts(ch, level, category)) continue;
    char text[kLineSize];
    // A new channel's last_day is 0, which no date matches, so its first message brings the
    // header; later ones do so when the date changes.
    if ((ch->style & ULOG_DAYHEADER) &&
        (ch->last_day != day || ch->last_month != month || ch->last_year != year)) {
      if (strftime(text, sizeof text, "\n\t\t%a %b %d %Y\n", &tm) > 0 && ch->emit)
        ch->emit(ch, level, text);
      ch->last_day = day;
      ch->last_month = month;
      ch->last_year = year;
    }
    size_t len = 0;
    text[0] = '\0';
    if (ch->style & ULOG_TIME) {
      // The header already carries the date, so the short form gives only the time.
      if (ch->style & ULOG_DAYHEADER)
        len += snprintf(text + len, sizeof text - len, "%02u:%02u:%02u ", (unsigned)tm.tm_hour,
                        (unsigned)tm.tm_min, (unsigned)tm.tm_sec);
      else
        len += snprintf(text + len, sizeof text - len, "%02u/%02u/%04u %02u:%02u:%02u ",
                        (unsigned)month, (unsigned)day, (unsigned)year, (unsigned)tm.tm_hour,
                        (unsigned)tm.tm_min, (unsigned)tm.tm_sec);
    }
    if (ch->style & ULOG_LEVEL)
      len += snprintf(text + len, sizeof text - len, "%s ", kLevelNames[level]);
    if (ch->style & ULOG_PROGNAME)
      len += snprintf(text + len, sizeof text - len, "%s ", get_program_name());
    if ((ch->style & ULOG_SOURCE) && file) {
      int n = snprintf(text + len, sizeof text - len, "(%s:%d) ", file, line);
      len = n < 0 ? len : len + (size_t)n;
      // snprintf returns the untruncated length, so a long file name could push len past the
      // buffer; this brings it back to the terminator.
      if (len >= sizeof text) len = sizeof text - 1;
    }
    // Each part ends in a blank, which becomes the colon: "ERROR APP " turns into "ERROR APP: ". A
    // prefix of time alone keeps its blank.
    if (len > 0 && (ch->style & (ULOG_LEVEL | ULOG_PROGNAME | ULOG_SOURCE)) &&
        len + 1 < sizeof text) {
      text[len - 1] = ':';
      text[len++] = ' ';
      text[len] = '\0';
    }
    // The expansion is the same for every channel, so it is done once, and not at all when no
    // channel accepts the message.
    if (!have_format) {
      ulog_expand_format(format, expanded, sizeof expanded, saved_errno, file, line);
      have_format = true;
    }
    if (len + 1 < sizeof text) {
      // vsnprintf uses up its va_list, so each channel needs a fresh copy.
      va_list copy;
      va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      vsnprintf(text + len, sizeof text - len, expanded, copy);
#pragma GCC diagnostic pop
      va_end(copy);
    }
    // emit must not close its own channel: ch->next is read afterwards, and ulog_close points it
    // back at the channel itself, so the walk would never reach g_head.
    if (ch->emit) ch->emit(ch, level, text);
  }
  return 0;
}

int ulog_printf(int level, const char *file, int line, uint32_t category, const char *format, ...) {
  va_list args;
  va_start(args, format);
  ulog_vprint(level, file, line, category, format, args);
  va_end(args);
  return 0;
}

// Logs under category 1, so a channel takes the message only if bit 0 is set in its mask for that
// level.
int ulog_print(int level, const char *file, int line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  ulog_vprint(level, file, line, 1, format, args);
  va_end(args);
  return 0;
}

// These functions pass no file, so channels with ULOG_SOURCE leave out the source part and %F
// expands to nothing.
#define ULOG_SHORT(name, level)                      \
  int name(const char *format, ...) {                \
    va_list args;                                    \
    va_start(args, format);                          \
    ulog_vprint(level, nullptr, 0, 1, format, args); \
    va_end(args);                                    \
    return 0;                                        \
  }
ULOG_SHORT(ulog_error, ULOG_ERROR)
ULOG_SHORT(ulog_warning, ULOG_WARNING)
ULOG_SHORT(ulog_info, ULOG_INFO)
ULOG_SHORT(ulog_debug, ULOG_DEBUG)
#undef ULOG_SHORT

void ulog_set_level(LogChannel *channel, int level, uint32_t categories) {
  // Level 4 with category 1 sets bit 0 in masks 0 to 4 and clears it in 5 to 7. Bits of other
  // categories keep their state, so categories can have different levels on one channel.
  level = clamp_level(level);
  for (int i = 0; i <= level; i++) channel->mask[i] |= categories;
  for (int i = level + 1; i < 8; i++) channel->mask[i] &= ~categories;
}

void ulog_set_level_all(LogChannel *channel, int level) {
  ulog_set_level(channel, level, 0xFFFFFFFFu);
}

// Links the channel in right behind g_head, so the newest channel is served first. Its emit is
// still null, which ulog_vprint tolerates until the opener fills it in.
LogChannel *ulog_channel_new(int level, uint32_t categories, uint32_t style) {
  head_init();
  LogChannel *ch = (LogChannel *)ut_calloc(1, sizeof(LogChannel));
  if (!ch) return nullptr;
  ch->style = style;
  ulog_set_level(ch, level, categories);
  ch->next = g_head.next;
  ch->prev = &g_head;
  g_head.next->prev = ch;
  g_head.next = ch;
  return ch;
}

LogChannel *ulog_open_callback(ULogEmit emit, ULogClose close, int level, uint32_t categories,
                               uint32_t style) {
  LogChannel *ch = ulog_channel_new(level, categories, style);
  if (ch) {
    ch->emit = emit;
    ch->close = close;
  }
  return ch;
}

void ulog_stream_emit(LogChannel *channel, int, const char *text) {
  if (!channel->stream) return;
  fputs(text, channel->stream);
  // Flushing after each text hands it to the system at once, so it is not lost in the stream's
  // buffer if the process ends abruptly.
  fflush(channel->stream);
}

void ulog_stream_close(LogChannel *channel) {
  if (channel->stream) fclose(channel->stream);
  // With the stream cleared, a later emit does nothing and a second close does not call fclose
  // again.
  channel->stream = nullptr;
}

// Sets no close callback, so the stream stays the caller's to close and must outlive the channel.
LogChannel *ulog_open_stream(FILE *stream, int level, uint32_t categories, uint32_t style) {
  LogChannel *ch = ulog_open_callback(ulog_stream_emit, nullptr, level, categories, style);
  if (ch) ch->stream = stream;
  return ch;
}

// Differs from ulog_open_stream in ownership: closing the channel also closes the stream.
LogChannel *ulog_adopt_stream(FILE *stream, int level, uint32_t categories, uint32_t style) {
  LogChannel *ch =
      ulog_open_callback(ulog_stream_emit, ulog_stream_close, level, categories, style);
  if (ch) ch->stream = stream;
  return ch;
}

LogChannel *ulog_open_file(const char *path, int level, uint32_t categories, uint32_t style) {
  FILE *f = kor_fopen_private_append(path);
  if (!f) return nullptr;
  LogChannel *ch = ulog_adopt_stream(f, level, categories, style);
  // Without a channel nobody has taken over the file, so it is closed here.
  if (!ch) fclose(f);
  return ch;
}

namespace {
void null_emit(LogChannel *, int, const char *) {}
void null_close(LogChannel *) {}
}  // namespace

// All masks are zero, so only category 0 messages reach this channel, and null_emit drops them.
LogChannel *ulog_open_null(void) { return ulog_open_callback(null_emit, null_close, 0, 0, 0); }

int ulog_close(LogChannel *channel) {
  if (!channel) return 0;
  if (channel->close) channel->close(channel);
  if (channel->next && channel->prev) {
    channel->prev->next = channel->next;
    channel->next->prev = channel->prev;
  }
  // Linked to itself, the channel can be closed again without disturbing the list.
  channel->next = channel->prev = channel;
  return 0;
}

// Ends because each ulog_close unlinks the first channel, until g_head points to itself.
void ulog_close_all(void) {
  if (!g_head_ready.load()) return;
  while (g_head.next != &g_head) ulog_close(g_head.next);
}
