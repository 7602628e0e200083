// Runs a program of the test's as a child: its words, standard input from
// /dev/null, an environment of its own (no terminal, no display, no
// multiplexer), both outputs read at once; its exact standard output,
// standard error and exit status.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Outcome {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// 1000 + the signal as the status of a run that a signal ended.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& words) {
  Outcome o;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe";
    return o;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& w : words)
    argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env = {const_cast<char*>("PATH=/usr/bin:/bin"),
                            const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  // Both pipes at once, so that neither fills while the other is read.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&o.Out, &o.Err};
  int open = 2;
  while (spawned == 0 && open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char chunk[4096];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        texts[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
        open--;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  EXPECT_EQ(spawned, 0) << program;
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid)
    o.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return o;
}

#ifdef ONDRA_BINARY
// The ondra binary that the tests were built with.
inline Outcome RunOndra(const std::vector<std::string>& words) {
  return RunProgram(ONDRA_BINARY, words);
}
#endif
