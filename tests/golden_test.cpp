// Whole pictures, pixel for pixel: PBMs of the display memory that were
// looked at and found right, compared with what the program draws now. Set
// ONDRA_UPDATE_GOLDEN=1 to write them anew (then look at them again).

#include "tests/temp_folder.h"
#include "tests/test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(Golden, PicturesArePixelForPixelAsLookedAt) {
  struct Case {
    const char* Name;
    std::vector<std::string> Words;
  };
  const Case cases[] = {
      {"demo", {}},
      {"demo-keys", {"--frames=6", "--keys=up,up,pgup,,left"}},
      {"saddle-q2", {"--frames=20", "x*x-y*y"}},
      {"saddle-q3", {"--frames=40", "x*x-y*y"}},
      {"cone-high", {"--frames=9", "--keys=up,up,up,up,up,up,up,up", "/s2", "1-sqrt(x^2+y^2)"}},
      {"ln-low",
       {"--frames=5", "--keys=down,down,down,pgup", "/x0.01", "/y0.01", "/s2", "ln(x^2+y^2)"}},
      {"steep-q0", {"--frames=60", "--keys=,pgdn,pgdn", "/s4", "x*y*8"}},
      {"flat-q1-step0", {"--frames=7", "--keys=right,right,,,,left", "/x5", "3"}},
  };
  bool update = std::getenv("ONDRA_UPDATE_GOLDEN") != nullptr;
  TempFolder folder;
  for (const Case& c : cases) {
    std::string output = folder.File(std::string(c.Name) + ".pbm");
    std::vector<std::string> words = {"--output=" + output};
    words.insert(words.end(), c.Words.begin(), c.Words.end());
    RunResult r = TestRunProgram(words);
    ASSERT_EQ(r.Code, 0) << c.Name << r.Err;
    std::string golden = std::string(ONDRA_SOURCE_DIR) + "/tests/golden/" + c.Name + ".pbm";
    std::string drawn = ReadFile(output);
    if (update) {
      std::ofstream(golden, std::ios::binary) << drawn;
      continue;
    }
    std::string expected = ReadFile(golden);
    ASSERT_EQ(drawn.size(), expected.size()) << c.Name;
    // Name the first pixel row that differs, if any.
    for (std::size_t i = 0; i < drawn.size(); i++) {
      if (drawn[i] != expected[i]) {
        ADD_FAILURE() << c.Name << ": pixel row " << (i - 11) / 80 << " differs";
        break;
      }
    }
  }
}

} // namespace
