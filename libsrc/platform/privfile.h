// Opening of the driver's own files (logs, traces, cache files): created
// with mode 0600, never through a symbolic link, and closed on exec.
#pragma once

#include <cstdio>

// Opens the file for appending (created when missing); null on failure.
FILE *kor_fopen_private_append(const char *path);

// Opens the file for writing from its start (created when missing, emptied
// when present); null on failure.
FILE *kor_fopen_private_write(const char *path);

// Creates a new file at the path exclusively (it must not exist) for
// reading and writing, with mode 0600, and removes its name at once: the
// file lives only as long as the stream (or the process). Null on failure,
// with the errno value in *error (EEXIST when the name was taken).
FILE *kor_fopen_private_temp(const char *path, int *error);
