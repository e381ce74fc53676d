#include "platform/privfile.h"

#include <fcntl.h>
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
