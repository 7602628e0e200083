// The test host: output kept in memory, the end of the program thrown to
// TestRun, the command line and the break key set by the test.

#include "tests/test_host.h"

#include "app/app.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace {

struct ProgramEnd {
  int Code;
};

std::vector<std::string> Words;
std::string Out;
std::string Err;
int Restores = 0;
int BreakChecksLeft = -1;

} // namespace

void HostWrite(const char* bytes, std::size_t count) {
  Out.append(bytes, count);
}

void HostWriteError(std::string_view line) {
  Err.append(line);
  Err += '\n';
}

int HostArgCount() {
  return static_cast<int>(Words.size());
}

std::string_view HostArg(int i) {
  return Words[static_cast<std::size_t>(i - 1)];
}

bool HostBreakPending() {
  if (BreakChecksLeft < 0)
    return false;
  if (BreakChecksLeft == 0)
    return true;
  BreakChecksLeft--;
  return false;
}

void HostRestore() {
  Restores++;
}

void HostExit(int code) {
  throw ProgramEnd{code};
}

void TestSetArgs(const std::vector<std::string>& words) {
  Words = words;
  UseArgsFrom(1);
}

void TestBreakAfterChecks(int checks) {
  BreakChecksLeft = checks;
}

RunResult TestRun(const std::function<void()>& body) {
  RunResult result;
  Out.clear();
  Err.clear();
  Restores = 0;
  InitConsole();
  try {
    body();
    EndProgram(-1000); // flushes what the body wrote; the code marks "returned"
  } catch (const ProgramEnd& end) {
    result.Ended = end.Code != -1000;
    result.Code = end.Code;
  }
  BreakChecksLeft = -1;
  result.Out = Out;
  result.Err = Err;
  result.Restores = Restores;
  return result;
}

RunResult TestRunProgram(const std::vector<std::string>& words) {
  TestSetArgs(words);
  return TestRun([] { RunProgram(); });
}
