// Opening of the driver's own files (logs, traces): created with mode 0600,
// never through a symbolic link, and closed on exec.
#pragma once

#include <cstdio>

// Opens the file for appending (created when missing); null on failure.
FILE *kor_fopen_private_append(const char *path);
