// The slow link: one loop that takes what the program writes at once, lets
// each way's pieces arrive at their time, and has the far end answer the
// questions that reach it.

#include "tests/link_relay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The bytes go on the link in pieces this large, so that a long write
// arrives little by little, as over a real link.
constexpr std::size_t PieceSize = 256;

// Puts bytes on one way of the link at now: each piece is sent once the
// link has sent what came before, at the link's rate, and arrives half a
// round trip after it was sent.
void Send(Link& link, LinkWay& way, const std::string& bytes, double now) {
  for (std::size_t at = 0; at < bytes.size(); at += PieceSize) {
    std::string piece = bytes.substr(at, PieceSize);
    way.FreeAt = std::max(way.FreeAt, now) + piece.size() * 1000.0 / link.Settings.BytesPerSecond;
    way.Held += piece.size();
    way.Pieces.push_back({piece, way.FreeAt + link.Settings.RoundTripMs / 2});
  }
}

// The far end's answer to a control sequence, as xterm gives it: the device
// attributes (with sixel graphics as a VT340), the status, the cell size
// and the version. The graphics questions, which a VT340 does not know, get
// no answer, and kitty's graphics query is a string that xterm ignores.
std::string AnswerTo(const LinkSettings& settings, const std::string& sequence) {
  if (sequence == "\x1b[c" || sequence == "\x1b[0c")
    return settings.Sixel ? "\x1b[?63;1;2;4;6;9;15;16;22;28c"
                          : "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  if (sequence == "\x1b[5n")
    return "\x1b[0n";
  if (sequence == "\x1b[16t")
    return "\x1b[6;" + std::to_string(settings.CellHeight) + ";" +
           std::to_string(settings.CellWidth) + "t";
  if (sequence == "\x1b[>q" || sequence == "\x1b[>0q")
    return "\x1bP>|XTerm(379)\x1b\\";
  return "";
}

// The far end reads what has reached it: each complete control sequence is
// answered, and the synchronized updates are counted as frames.
void FarEndReads(Link& link, double now) {
  const std::string& seen = link.Seen;
  std::size_t at = link.Scanned;
  while (at < seen.size()) {
    std::size_t escape = seen.find('\x1b', at);
    if (escape == std::string::npos) {
      at = seen.size();
      break;
    }
    if (escape + 1 >= seen.size()) {
      at = escape; // the rest is still on its way
      break;
    }
    if (seen[escape + 1] != '[') {
      at = escape + 1;
      continue;
    }
    std::size_t end = escape + 2;
    while (end < seen.size() && (seen[end] < 0x40 || seen[end] > 0x7E))
      end++;
    if (end >= seen.size()) {
      at = escape;
      break;
    }
    std::string sequence = seen.substr(escape, end + 1 - escape);
    if (sequence == "\x1b[?2026h")
      link.FramesSeen++;
    std::string answer = AnswerTo(link.Settings, sequence);
    if (!answer.empty())
      Send(link, link.Down, answer, now);
    at = end + 1;
  }
  link.Scanned = at;
}

// The pieces of a way that have arrived by now, taken off it.
std::string Arrived(LinkWay& way, double now) {
  std::string bytes;
  while (!way.Pieces.empty() && way.Pieces.front().ArrivesAt <= now) {
    bytes += way.Pieces.front().Bytes;
    way.Held -= way.Pieces.front().Bytes.size();
    way.Pieces.pop_front();
  }
  return bytes;
}

} // namespace

double LinkNowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool StartOnLink(const LinkSettings& settings, const std::string& binary,
                 const std::vector<std::string>& words, Link& link) {
  link.Settings = settings;
  Launch launch;
  launch.Words = {binary};
  launch.Words.insert(launch.Words.end(), words.begin(), words.end());
  launch.Environment = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "TERM=xterm"};
  launch.In = launch.Out = Stream::Terminal;
  launch.Err = Stream::Null;
  launch.Session = true;
  launch.Size = {static_cast<unsigned short>(settings.Rows),
                 static_cast<unsigned short>(settings.Columns),
                 static_cast<unsigned short>(settings.Columns * settings.CellWidth),
                 static_cast<unsigned short>(settings.Rows * settings.CellHeight)};
  link.StartedAt = LinkNowMs();
  if (!StartChild(launch, link.Program))
    return false;
  link.Slave = ioctl(link.Program.Out, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return link.Slave >= 0;
}

Link::~Link() {
  if (Slave >= 0)
    close(Slave);
}

void RunLink(Link& link, double ms) {
  double end = LinkNowMs() + ms;
  for (double now = LinkNowMs(); now < end; now = LinkNowMs()) {
    if (ChildEnded(link.Program, 0, false))
      return;
    double next = end;
    for (const LinkWay* way : {&link.Up, &link.Down})
      if (!way->Pieces.empty())
        next = std::min(next, way->Pieces.front().ArrivesAt);
    int wait = static_cast<int>(std::clamp(std::ceil(next - now), 0.0, 5.0));
    struct pollfd written = {link.Program.Out, POLLIN, 0};
    if (poll(&written, 1, wait) > 0 && (written.revents & POLLIN) != 0) {
      char bytes[65536];
      ssize_t n = read(link.Program.Out, bytes, sizeof bytes);
      if (n > 0)
        Send(link, link.Up, std::string(bytes, static_cast<std::size_t>(n)), LinkNowMs());
    }
    now = LinkNowMs();
    std::string up = Arrived(link.Up, now);
    if (!up.empty()) {
      link.Seen += up;
      FarEndReads(link, now);
    }
    std::string down = Arrived(link.Down, now);
    for (std::size_t done = 0; done < down.size();) {
      ssize_t n = write(link.Program.Out, down.data() + done, down.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
  }
}

void TypeOnLink(Link& link, const std::string& bytes) { Send(link, link.Down, bytes, LinkNowMs()); }

std::string LeftForTheShell(Link& link) {
  double never = 1e300;
  link.Seen += Arrived(link.Up, never);
  FarEndReads(link, LinkNowMs());
  return Arrived(link.Down, never);
}

std::string LeftOnTheTerminal(Link& link) {
  std::string down = LeftForTheShell(link);
  if (!down.empty() && write(link.Program.Out, down.data(), down.size()) < 0)
    return down;
  // Raw, so that a part line is read as it stands.
  struct termios modes;
  if (tcgetattr(link.Slave, &modes) != 0)
    return "";
  cfmakeraw(&modes);
  tcsetattr(link.Slave, TCSANOW, &modes);
  std::string left;
  char bytes[4096];
  ssize_t n;
  while ((n = read(link.Slave, bytes, sizeof bytes)) > 0)
    left.append(bytes, static_cast<std::size_t>(n));
  return left;
}

double RunLinkUntil(Link& link, const std::string& text, std::size_t from, double limitMs) {
  double start = LinkNowMs();
  for (;;) {
    if (link.Seen.find(text, std::min(from, link.Seen.size())) != std::string::npos)
      return LinkNowMs() - start;
    double spent = LinkNowMs() - start;
    if (spent >= limitMs || link.Program.Pid < 0)
      return -1;
    RunLink(link, std::min(10.0, limitMs - spent));
  }
}
