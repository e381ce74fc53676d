// Memory pools: objects of unknown final size (almost always texts) are
// built by appending bytes to an open object, which moves to a bigger chunk
// when it outgrows the current one. Finished objects never move and live
// until mpl_release past them or mpl_free. Every object starts 16-aligned.
//
// Pools never report failure: a chunk that cannot be allocated ends the
// process. A pool belongs to one thread at a time. A zero-filled pool is
// empty and valid.
#pragma once

#include <cstddef>

// Header of a chunk: a heap block of a multiple of 4096 bytes.
struct MplChunk {
  MplChunk *prev;
  char *end;
};

struct MplPool {
  MplChunk *chunks;  // newest chunk, or null
  char *base;        // start of the open object
  char *fill;        // next free byte of the open object
  char *limit;       // end of the newest chunk
};

void mpl_init(MplPool *pool);
// Appends count bytes to the open object; returns where they now lie.
char *mpl_grow(MplPool *pool, const void *bytes, size_t count);
// Reserves count bytes and moves fill past them, up to a multiple of 16.
char *mpl_blank(MplPool *pool, size_t count);
// Closes the open object and returns its start (an empty object in an
// empty pool gets a chunk, so the result is never null).
char *mpl_finish(MplPool *pool);
char *mpl_finish_size(MplPool *pool, size_t *size);
// A finished object of count bytes.
char *mpl_alloc(MplPool *pool, size_t count);
size_t mpl_object_size(const MplPool *pool);
void mpl_align(MplPool *pool);
// Frees everything allocated after the mark; a null mark only empties the
// open object.
void mpl_release(MplPool *pool, const void *mark);
void mpl_free(MplPool *pool);
// Moves the open object into a new chunk with room for count more bytes.
void mpl_newchunk(MplPool *pool, size_t count);
// Zero-filled chunk of that size; never null.
void *mpl_chunk_alloc(size_t size);

// Appends one byte.
inline void mpl_putc(MplPool *pool, char c) {
  if (!pool->chunks || pool->fill >= pool->limit) mpl_newchunk(pool, 1);
  *pool->fill++ = c;
}
// Appends a terminated text without its terminator.
char *mpl_puts(MplPool *pool, const char *text);
