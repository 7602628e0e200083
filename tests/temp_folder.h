// A folder of the test's own: made afresh by mkdtemp under testing::TempDir()
// and removed with everything in it when it goes out of scope, also after a
// failed assertion, so that runs side by side (of this checkout or another)
// never meet on a file name and nothing is left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

struct TempFolder {
  std::string Path; // no slash at the end

  TempFolder() {
    std::string pattern = testing::TempDir() + "ondra-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      Path = pattern;
      Made = true;
    } else {
      ADD_FAILURE() << "cannot make a folder like " << pattern;
      Path = "/nonexistent-ondra-folder"; // writes there fail; nothing is removed
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    if (Made)
      std::filesystem::remove_all(Path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string File(const std::string& name) const { return Path + "/" + name; }

private:
  bool Made = false;
};
