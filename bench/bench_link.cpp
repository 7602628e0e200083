// The terminal screen behind a slow link (the tests' relay, which plays the
// part of SSH): how long a key takes to reach the screen after the picture
// has spun for a while over 30 KB/s with a round trip of 100 ms, the frames
// a second over 2 MB/s with 50 ms, the bytes a frame of each renderer while
// the picture spins, and the bytes a second once it stands still; and the
// size that the sixel picture is drawn at over the slow link.
//
//   ondra_bench_link [BINARY] [SPIN_SECONDS]
//
// BINARY is the program to measure (the one built beside this by default),
// SPIN_SECONDS the spinning before the key (15 by default).

#include "tests/link_relay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const Surface = "sin(3*x)*cos(3*y)";

struct Figures {
  double LatencyMs = -1; // the median of five presses; -1: one did not arrive within a minute
  double WorstMs = -1;
  std::size_t Backlog = 0;
  std::string SlowSize = "-"; // the sixel picture's size in pixels at the last press
  double FramesPerSecond = 0;
  double BytesPerFrame = 0;
  double StillBytesPerSecond = 0; // with the spin stopped
};

// Starts the run and waits for its first status line.
bool Started(const LinkSettings& settings, const std::string& binary, const char* screen,
             Link& link) {
  if (!StartOnLink(settings, binary, {screen, Surface}, link))
    return false;
  return RunLinkUntil(link, "elev(20)", 0, 10000) >= 0;
}

// Up after spinMs of spinning, and four times more a second and a half
// after each has arrived: the milliseconds until the status line says so at
// the far end (the median and the worst of the five), and the bytes that
// were waiting on the link at the first.
void MeasureKey(const std::string& binary, LinkSettings settings, const char* screen, double spinMs,
                Figures& figures) {
  settings.BytesPerSecond = 30000;
  settings.RoundTripMs = 100;
  Link link;
  if (!Started(settings, binary, screen, link))
    return;
  RunLink(link, spinMs);
  figures.Backlog = link.Up.Held;
  std::vector<double> times;
  for (int elevation = 25; elevation <= 45; elevation += 5) {
    if (elevation > 25)
      RunLink(link, 1500);
    std::size_t before = link.Seen.size();
    TypeOnLink(link, "\x1b[A");
    std::string status = "elev(" + std::to_string(elevation) + ")";
    double ms = RunLinkUntil(link, status, before, 60000);
    if (ms < 0)
      return;
    times.push_back(ms);
  }
  const std::string sixelHead = "\x1bP9;1;0q\"1;1;";
  std::size_t image = link.Seen.rfind(sixelHead);
  int width = 0, height = 0;
  if (image != std::string::npos &&
      std::sscanf(link.Seen.c_str() + image + sixelHead.size(), "%d;%d", &width, &height) == 2)
    figures.SlowSize = std::to_string(width) + " x " + std::to_string(height);
  std::sort(times.begin(), times.end());
  figures.LatencyMs = times[times.size() / 2];
  figures.WorstMs = times.back();
}

// Frames a second and bytes a frame over the fast link, over four seconds
// after the first.
void MeasurePace(const std::string& binary, LinkSettings settings, const char* screen,
                 Figures& figures) {
  settings.BytesPerSecond = 2e6;
  settings.RoundTripMs = 50;
  Link link;
  if (!Started(settings, binary, screen, link))
    return;
  RunLink(link, 1000);
  int frames = link.FramesSeen;
  std::size_t bytes = link.Seen.size();
  double start = LinkNowMs();
  RunLink(link, 4000);
  double seconds = (LinkNowMs() - start) / 1000;
  frames = link.FramesSeen - frames;
  figures.FramesPerSecond = frames / seconds;
  figures.BytesPerFrame = frames > 0 ? static_cast<double>(link.Seen.size() - bytes) / frames : 0;
  // Right stops the spin: the picture stands still.
  TypeOnLink(link, "\x1b[C");
  RunLink(link, 1000);
  bytes = link.Seen.size();
  RunLink(link, 2000);
  figures.StillBytesPerSecond = static_cast<double>(link.Seen.size() - bytes) / 2;
}

} // namespace

int main(int argc, char** argv) {
  std::string binary = argc > 1 ? argv[1] : ONDRA_BINARY;
  double spinMs = (argc > 2 ? std::atof(argv[2]) : 15) * 1000;
  struct Case {
    const char* Name;
    const char* Screen;
    bool Sixel; // the far end as xterm as a VT340
    int Columns, Rows;
    bool Key; // the key's latency too
  };
  const Case cases[] = {
      {"braille (auto, xterm)", "--screen=terminal", false, 80, 24, true},
      {"braille (auto, xterm)", "--screen=terminal", false, 160, 50, true},
      {"sixel (auto, VT340)", "--screen=terminal", true, 80, 24, true},
      {"sixel (auto, VT340)", "--screen=terminal", true, 160, 50, true},
      {"kitty (forced)", "--screen=kitty", false, 80, 24, true},
      {"kitty (forced)", "--screen=kitty", false, 160, 50, true},
      {"iterm (forced)", "--screen=iterm", false, 80, 24, true},
      {"iterm (forced)", "--screen=iterm", false, 160, 50, true},
  };
  std::printf("| Screen | Size | Key after %.0f s, 30 KB/s, 100 ms | Waiting on the link | "
              "Sixel picture there | Frames a second, 2 MB/s, 50 ms | Bytes a frame | Bytes a "
              "second, standing still |\n",
              spinMs / 1000);
  std::printf("| --- | --- | --- | --- | --- | --- | --- | --- |\n");
  for (const Case& c : cases) {
    LinkSettings settings;
    settings.Sixel = c.Sixel;
    settings.Columns = c.Columns;
    settings.Rows = c.Rows;
    Figures figures;
    if (c.Key)
      MeasureKey(binary, settings, c.Screen, spinMs, figures);
    MeasurePace(binary, settings, c.Screen, figures);
    std::string latency = "-";
    if (c.Key && figures.LatencyMs < 0)
      latency = "over 60 s";
    else if (c.Key)
      latency = std::to_string(static_cast<int>(figures.LatencyMs)) + " ms (worst " +
                std::to_string(static_cast<int>(figures.WorstMs)) + " ms)";
    std::string backlog = c.Key ? std::to_string(figures.Backlog / 1000) + " KB" : "-";
    std::printf("| %s | %d x %d | %s | %s | %s | %.1f | %.0f | %.0f |\n", c.Name, c.Columns, c.Rows,
                latency.c_str(), backlog.c_str(), figures.SlowSize.c_str(), figures.FramesPerSecond,
                figures.BytesPerFrame, figures.StillBytesPerSecond);
    std::fflush(stdout);
  }
  return 0;
}
