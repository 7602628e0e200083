// Preloaded into the real binary by faults_test.cpp: notes each file that
// fsync or fdatasync flushed, by its inode, and at each rename (or renameat,
// by a folder's descriptor) whether the file being renamed had been flushed,
// one line in the file that ONDRA_PROBE_LOG names.

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ino_t Flushed[64];
int FlushedCount = 0;

void Note(const char* line) {
  const char* path = std::getenv("ONDRA_PROBE_LOG");
  if (path == nullptr)
    return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  ssize_t written = write(fd, line, __builtin_strlen(line));
  (void)written;
  close(fd);
}

void Remember(int fd) {
  struct stat info;
  if (fstat(fd, &info) == 0 && FlushedCount < 64)
    Flushed[FlushedCount++] = info.st_ino;
}

void NoteRename(int folder, const char* from) {
  struct stat info;
  bool flushed = false;
  if (fstatat(folder, from, &info, AT_SYMLINK_NOFOLLOW) == 0)
    for (int i = 0; i < FlushedCount; i++)
      flushed = flushed || Flushed[i] == info.st_ino;
  Note(flushed ? "rename flushed\n" : "rename unflushed\n");
}

template <typename Function> Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
  Remember(fd);
  return Next<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
  Remember(fd);
  return Next<int (*)(int)>("fdatasync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
  NoteRename(AT_FDCWD, from);
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  NoteRename(fromFolder, from);
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder,
                                                                       to);
}
