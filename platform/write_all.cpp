// Writing to a descriptor: the whole-write loop, which does what a single
// write may leave undone, and the flush to the disk and the close that end a
// file.

#include "platform/internal.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

// A descriptor left non-blocking by another program (a terminal shares its
// description with the shell) says EAGAIN when it is full: that is a wait
// for room, not a failure, and its flags are left as they were found. A
// write cut short by a signal while *stop is set gives up, whether it took
// some of the bytes or none.
bool WriteAll(int fd, const void* bytes, std::size_t count,
              const volatile std::sig_atomic_t* stop) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t done = ::write(fd, at, count);
    bool cut = done < 0 ? errno == EINTR : static_cast<std::size_t>(done) < count;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd room = {fd, POLLOUT, 0};
      if (poll(&room, 1, -1) < 0) {
        if (errno != EINTR)
          return false;
        cut = true;
      }
    } else if (done < 0 && errno != EINTR) {
      return false;
    } else if (done == 0) {
      errno = EIO;
      return false;
    } else if (done > 0) {
      at += done;
      count -= static_cast<std::size_t>(done);
    }
    if (cut && count > 0 && stop != nullptr && *stop)
      return true;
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
