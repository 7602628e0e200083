// Timings of the braille screen: the 72 frames of a turn of the demo, drawn
// once beforehand, rendered in sequence (each frame writes only the cells
// that changed since the one before), at 132 x 49 and 64 x 24 cells, in
// braille and in ASCII. bench/NOTES.md gives the budget of a frame at
// 132 x 49 and the figures measured. Then the PNG of each frame as kitty's
// graphics send it (the picture at 576 x 192 and 640 x 192, the places at
// 80 x 24 and 160 x 50 cells) and as the file holds it (640 x 400). Last,
// the window's smooth scaling of a whole frame where no whole factors fit
// (a 1366 x 768 desktop's 1000 x 750, and a pixel short of 2 by 5).

#include "app/app.h"
#include "display/display_internal.h"
#include "platform/images/images.h"
#include "platform/screens/terminal.h"
#include "surface/surface.h"
#include "tests/test_host.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Azimuths = 4 * AngleSteps;

std::uint8_t Turn[Azimuths][DisplayBytes]; // the display memory of each frame

// Samples the demo and draws the turn into Turn.
bool DrawTurn() {
  RunResult r = TestRun([] {
    SampleSurface(DemoExpression, 0.3, 0.2, 1);
    BuildViewTables(1, 1, 20);
  });
  if (r.Ended)
    return false;
  for (int a = 0; a < Azimuths; a++) {
    DrawMesh(a / AngleSteps, a % AngleSteps);
    ShowFrame();
    std::memcpy(Turn[a], DisplayMemory, DisplayBytes);
  }
  return true;
}

// Arguments: columns, rows, and 1 for braille or 0 for ASCII.
void BrailleFrame(benchmark::State& state) {
  static const bool drawn = DrawTurn();
  if (!drawn) {
    state.SkipWithError("the surface did not sample");
    return;
  }
  const int columns = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const bool utf8 = state.range(2) != 0;
  std::string out;
  out.reserve(1 << 20);
  ForgetBrailleCells();
  RenderBraille(Turn[Azimuths - 1], columns, rows, 1, 1, utf8, out);
  long bytes = 0;
  int a = 0;
  for (auto _ : state) {
    out.clear();
    RenderBraille(Turn[a], columns, rows, 1, 1, utf8, out);
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<long>(out.size());
    a = a + 1 == Azimuths ? 0 : a + 1;
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BrailleFrame)
    ->ArgNames({"columns", "rows", "utf8"})
    ->Args({132, 49, 1})
    ->Args({132, 49, 0})
    ->Args({64, 24, 1})
    ->Args({64, 24, 0})
    ->Unit(benchmark::kMicrosecond);

// Arguments: the picture's width and height, the rows' repeat and the level:
// the PNG of each frame of the turn, scaled beforehand as kitty's renderer
// scales it, at kitty's level (6), or as the file (640 x 200, rows doubled,
// level 1).
void PngFrame(benchmark::State& state) {
  static const bool drawn = DrawTurn();
  if (!drawn) {
    state.SkipWithError("the surface did not sample");
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int repeat = static_cast<int>(state.range(2));
  const int level = static_cast<int>(state.range(3));
  static std::uint8_t bits[Azimuths][DisplayBytes];
  static int x0[DisplayWidth], x1[DisplayWidth];
  static std::uint8_t line[DisplayRowBytes];
  for (int a = 0; a < Azimuths; a++)
    if (width < DisplayWidth)
      ScalePictureBits(Turn[a], width, height, x0, x1, line, bits[a]);
    else
      for (int y = 0; y < height; y++)
        std::memcpy(bits[a] + DisplayRowBytes * y, DisplayRow(Turn[a], y), DisplayRowBytes);
  std::string png;
  long bytes = 0; // of the whole turn, once
  for (int a = 0; a < Azimuths; a++) {
    if (!EncodePng(bits[a], width, height, repeat, level, png)) {
      state.SkipWithError("the PNG was not made");
      return;
    }
    bytes += static_cast<long>(png.size());
  }
  int a = 0;
  for (auto _ : state) {
    EncodePng(bits[a], width, height, repeat, level, png);
    benchmark::DoNotOptimize(png.data());
    a = a + 1 == Azimuths ? 0 : a + 1;
  }
  state.counters["png_bytes_per_frame"] = static_cast<double>(bytes) / Azimuths;
}
BENCHMARK(PngFrame)
    ->ArgNames({"width", "height", "repeat", "level"})
    ->Args({576, 192, 1, 6})
    ->Args({640, 192, 1, 6})
    ->Args({640, 200, 2, 1})
    ->Args({640, 200, 2, 6})
    ->Unit(benchmark::kMicrosecond);

// Every row of a frame of the turn scaled smoothly to width x height, as the
// window draws a frame in which every row changed.
void SmoothFrame(benchmark::State& state) {
  if (!DrawTurn()) {
    state.SkipWithError("the demo was not drawn");
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  auto lines = std::make_unique<SmoothLines>();
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(width));
  int a = 0;
  for (auto _ : state) {
    ForgetSmoothLines(*lines);
    for (int y = 0; y < height; y++)
      SmoothRow(Turn[a], DisplayHeight, width, height, y, *lines, grey.data());
    benchmark::DoNotOptimize(grey.data());
    a = a + 1 == Azimuths ? 0 : a + 1;
  }
}
BENCHMARK(SmoothFrame)
    ->ArgNames({"width", "height"})
    ->Args({1000, 750})
    ->Args({1279, 959})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
