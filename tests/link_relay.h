// A slow link between the program's pseudo-terminal and a terminal at its
// far end, as SSH over a poor network is one: what the program writes is
// taken from the pseudo-terminal at once into a buffer without bound, and
// goes on at a fixed rate, each way half a round trip late. The far end
// answers the questions a plain xterm (or xterm as a VT340) answers, and its
// keys come back over the same link.
#pragma once

#include "tests/child.h"

#include <deque>
#include <string>
#include <vector>

// The link and the terminal at its end.
struct LinkSettings {
  double BytesPerSecond = 30000; // each way
  double RoundTripMs = 100;
  bool Sixel = false; // xterm as a VT340 (sixel graphics), else a plain xterm
  int Columns = 80;
  int Rows = 24;
  int CellWidth = 9; // pixels
  int CellHeight = 18;
};

// One way of the link: pieces of bytes, each with the time it reaches the
// other end, and when the link has sent what it holds.
struct LinkWay {
  struct Piece {
    std::string Bytes;
    double ArrivesAt;
  };
  std::deque<Piece> Pieces;
  double FreeAt = 0;
  std::size_t Held = 0; // bytes on their way
};

// A run of the program on the link.
struct Link {
  LinkSettings Settings;
  Child Program;
  LinkWay Up;              // from the program to the far end
  LinkWay Down;            // from the far end to the program
  std::string Seen;        // what reached the far end
  std::size_t Scanned = 0; // how much of Seen the far end has read for questions
  int FramesSeen = 0;      // synchronized updates begun, at the far end
  double StartedAt = 0;
  int Slave = -1; // the test's own hold on the terminal, so that what is left on it stays
  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link();
};

// Milliseconds on a steady clock.
double LinkNowMs();

// Starts the binary with the words on a pseudo-terminal behind the link.
bool StartOnLink(const LinkSettings& settings, const std::string& binary,
                 const std::vector<std::string>& words, Link& link);

// Runs the link for ms milliseconds (or until the program has ended).
void RunLink(Link& link, double ms);

// The far end types the bytes now.
void TypeOnLink(Link& link, const std::string& bytes);

// Once the program has ended: the rest of what it wrote reaches the far
// end at once, and what the far end sent or answers then, which would reach
// whatever reads the terminal next (the shell), is returned.
std::string LeftForTheShell(Link& link);

// Once the program has ended: what waits on the terminal for the next
// program that reads it (the shell), which the program neither read nor
// discarded, with the rest of the link's bytes delivered first.
std::string LeftOnTheTerminal(Link& link);

// Runs the link until text has reached the far end after the offset from of
// Seen, for up to limitMs; the milliseconds it took, or -1.
double RunLinkUntil(Link& link, const std::string& text, std::size_t from, double limitMs);
