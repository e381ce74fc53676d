#include "platform/privfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

FILE *kor_fopen_private_temp(const char *dir, const char *name, int *error) {
  int dummy;
  if (!error) error = &dummy;
  *error = 0;
  if (!dir || !*dir || !name || !*name || strchr(name, '/')) {
    *error = EINVAL;
    return nullptr;
  }
  // A shared directory such as /tmp lets anyone create names in it: the
  // file goes into a directory that only this user can enter, whose name
  // nobody can guess in advance.
  std::string priv = dir;
  if (priv.back() != '/') priv += '/';
  priv += "kordrv-XXXXXX";
  if (!mkdtemp(&priv[0])) {
    *error = errno;
    return nullptr;
  }
  const std::string path = priv + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) *error = errno;
  // The names go at once: nobody else can open the file afterwards, and it
  // disappears with the descriptor, however the process ends.
  if (fd >= 0 && unlink(path.c_str()) != 0) {
    *error = errno;
    close(fd);
    fd = -1;
  }
  rmdir(priv.c_str());
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "w+b");
  if (!f) {
    *error = errno;
    close(fd);
  }
  return f;
}

bool kor_file_read_at(FILE *f, int64_t offset, void *p, size_t n) {
  const int fd = fileno(f);
  char *c = static_cast<char *>(p);
  while (n > 0) {
    const ssize_t got = pread(fd, c, n, (off_t)offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    c += got;
    n -= (size_t)got;
    offset += got;
  }
  return true;
}

bool kor_file_write_at(FILE *f, int64_t offset, const void *p, size_t n) {
  const int fd = fileno(f);
  const char *c = static_cast<const char *>(p);
  while (n > 0) {
    const ssize_t put = pwrite(fd, c, n, (off_t)offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    c += put;
    n -= (size_t)put;
    offset += put;
  }
  return true;
}

int64_t kor_file_size(FILE *f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return -1;
  return (int64_t)st.st_size;
}
