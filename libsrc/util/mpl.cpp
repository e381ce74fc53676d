// Memory pools.
#include "util/mpl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

// Carves objects out of large heap chunks, with one open object at a time between base and fill.
// When the newest chunk lacks room, mpl_newchunk moves the open object, so addresses inside it
// hold only until the next append. Finishing rounds fill up to 16 and starts the next object
// there. Chunks are linked from newest to oldest, the order in which mpl_release and mpl_free give
// them back.
char *align16(char *p) { return (char *)(((uintptr_t)p + 15) & ~(uintptr_t)15); }

char *data_start(MplChunk *chunk) { return (char *)(((uintptr_t)chunk + 31) & ~(uintptr_t)15); }

// Bytes left in the newest chunk after fill.
size_t room(const MplPool *pool) { return pool->chunks ? (size_t)(pool->limit - pool->fill) : 0; }

}  // namespace

void *mpl_chunk_alloc(size_t size) {
  void *chunk = ut_calloc(1, size);
  if (!chunk) {
    ulog_print(ULOG_ERROR, "mpl", 51, "out of memory");
    fatal_exit(1);
  }
  return chunk;
}

void mpl_init(MplPool *pool) { memset(pool, 0, sizeof *pool); }

void mpl_newchunk(MplPool *pool, size_t count) {
  size_t s = pool->chunks ? (size_t)(pool->fill - pool->base) : 0;
  const size_t kLimit = (size_t)1 << 48;  // beyond any heap: out of memory
  // Bounding both parts also keeps the sum below from wrapping.
  if (count > kLimit || s > kLimit) {
    ulog_print(ULOG_ERROR, "mpl", 51, "out of memory");
    fatal_exit(1);
  }
  // Rounds to a multiple of 4096 with an eighth of the object as growth reserve and at least 100
  // bytes spare for header and alignment: s = 4000 and count = 200 give 8895, cut to 8192.
  size_t size = (s + count + s / 8 + 4195) & ~(size_t)4095;
  MplChunk *chunk = (MplChunk *)mpl_chunk_alloc(size);
  char *data = data_start(chunk);
  if (s) memcpy(data, pool->base, s);
  MplChunk *old = pool->chunks;
  // When the open object starts at the first data byte, no finished bytes precede it and the old
  // chunk can go after the copy; otherwise finished objects still live there and it stays linked.
  if (old && pool->base == data_start(old)) {
    chunk->prev = old->prev;
    free(old);
  } else {
    chunk->prev = old;
  }
  chunk->end = (char *)chunk + size;
  pool->chunks = chunk;
  pool->limit = chunk->end;
  pool->base = data;
  pool->fill = data + s;
}

char *mpl_grow(MplPool *pool, const void *bytes, size_t count) {
  // Because of >=, an empty pool gets a chunk even for count 0. bytes must not point into the open
  // object, whose chunk may be freed before the copy.
  if (count >= room(pool)) mpl_newchunk(pool, count);
  char *at = pool->fill;
  if (count) memcpy(at, bytes, count);
  pool->fill += count;
  return at;
}

char *mpl_puts(MplPool *pool, const char *text) { return mpl_grow(pool, text, strlen(text)); }

char *mpl_blank(MplPool *pool, size_t count) {
  if (count >= room(pool)) mpl_newchunk(pool, count);
  char *at = pool->fill;
  pool->fill = align16(pool->fill + count);
  if (pool->fill > pool->limit) pool->fill = pool->limit;
  return at;
}

char *mpl_finish_size(MplPool *pool, size_t *size) {
  if (!pool->chunks) mpl_newchunk(pool, 0);
  char *object = pool->base;
  if (size) *size = (size_t)(pool->fill - pool->base);
  char *next = align16(pool->fill);
  if (next > pool->limit) next = pool->limit;
  pool->base = pool->fill = next;
  return object;
}

char *mpl_finish(MplPool *pool) { return mpl_finish_size(pool, nullptr); }

// Expects no open object: bytes already appended would become the start of this one.
char *mpl_alloc(MplPool *pool, size_t count) {
  mpl_blank(pool, count);
  return mpl_finish(pool);
}

size_t mpl_object_size(const MplPool *pool) {
  return pool->chunks ? (size_t)(pool->fill - pool->base) : 0;
}

void mpl_align(MplPool *pool) {
  if (!pool->chunks) return;
  char *next = align16(pool->fill);
  pool->fill = next > pool->limit ? pool->limit : next;
}

void mpl_release(MplPool *pool, const void *mark) {
  if (!mark) {
    pool->fill = pool->base;
    return;
  }
  const char *m = (const char *)mark;
  MplChunk *chunk = pool->chunks;
  // Chunks newer than the mark's are freed on the way. The object at the mark goes too, since the
  // next one starts there; a mark found in no chunk empties the pool.
  while (chunk) {
    if (data_start(chunk) <= m && m < chunk->end) {
      pool->chunks = chunk;
      pool->base = pool->fill = const_cast<char *>(m);
      pool->limit = chunk->end;
      return;
    }
    MplChunk *prev = chunk->prev;
    free(chunk);
    chunk = prev;
  }
  memset(pool, 0, sizeof *pool);
}

void mpl_free(MplPool *pool) {
  MplChunk *chunk = pool->chunks;
  while (chunk) {
    MplChunk *prev = chunk->prev;
    free(chunk);
    chunk = prev;
  }
  memset(pool, 0, sizeof *pool);
}
