// Writing to a descriptor: the whole-write loop, which does what a single
// write may leave undone, and the flush to the disk and the close that end a
// file.

#include "platform/internal.h"

#include <cerrno>
#include <unistd.h>

bool WriteAll(int fd, const void* bytes, std::size_t count,
              const volatile std::sig_atomic_t* stop) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t done = ::write(fd, at, count);
    if (done < 0 && errno == EINTR) {
      if (stop != nullptr && *stop)
        return true;
      continue;
    }
    if (done <= 0) {
      if (done == 0)
        errno = EIO;
      return false;
    }
    at += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

bool CloseAfter(int fd, bool ok) {
  // What was written reaches the disk before the file can be given its
  // name; a descriptor that cannot be flushed (not a file) has nothing to
  // flush.
  if (ok && fsync(fd) != 0 && errno != EINVAL)
    ok = false;
  int cause = errno;
  bool closed = close(fd) == 0;
  if (!ok)
    errno = cause;
  return ok && closed;
}
