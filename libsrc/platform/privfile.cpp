#include "platform/privfile.h"

#include <fcntl.h>
#include <unistd.h>

FILE *kor_fopen_private_append(const char *path) {
  if (!path || !*path) return nullptr;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "a");
  if (!f) close(fd);
  return f;
}
