#include "platform/privfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

FILE *kor_fopen_private_append(const char *path) {
  if (!path || !*path) return nullptr;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "a");
  if (!f) close(fd);
  return f;
}

FILE *kor_fopen_private_write(const char *path) {
  if (!path || !*path) return nullptr;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
}

FILE *kor_fopen_private_temp(const char *path, int *error) {
  int dummy;
  if (!error) error = &dummy;
  *error = 0;
  if (!path || !*path) {
    *error = EINVAL;
    return nullptr;
  }
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  // The name goes at once: nobody else can open the file afterwards, and it
  // disappears with the descriptor, however the process ends.
  if (unlink(path) != 0) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  FILE *f = fdopen(fd, "w+b");
  if (!f) {
    *error = errno;
    close(fd);
  }
  return f;
}
