// Opening of the driver's own files (logs, traces, cache files): created
// with mode 0600, never through a symbolic link, and closed on exec.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens the file for appending (created when missing); null on failure.
FILE *kor_fopen_private_append(const char *path);

// Opens the file for writing from its start (created when missing, emptied
// when present); null on failure.
FILE *kor_fopen_private_write(const char *path);

// Creates a new file named `name` for reading and writing, with mode
// 0600, in a private directory of its own: a directory with an
// unpredictable name made under `dir` with mode 0700. The file's name and
// the directory are removed at once, so nothing of it stays visible in
// `dir` and no other user can take, foresee or redirect its path; the file
// lives only as long as the stream (or the process). Null on failure, with
// the errno value in *error (EEXIST when the name was taken).
FILE *kor_fopen_private_temp(const char *dir, const char *name, int *error);

// Reads n bytes at `offset` of the stream's file, wholly, without moving
// the stream (its writes must be flushed first); false on a short read.
bool kor_file_read_at(FILE *f, int64_t offset, void *p, size_t n);
// Writes n bytes at `offset` of the stream's file, wholly, past the stream.
bool kor_file_write_at(FILE *f, int64_t offset, const void *p, size_t n);
// The size of the stream's file in bytes; -1 on failure.
int64_t kor_file_size(FILE *f);
