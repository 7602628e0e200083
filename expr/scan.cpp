// The scanner: one token at a time from the working copy, and the report
// that ends the run when the text is not an expression.

#include "expr/expr_internal.h"

#include <cstring>

const char* const TokenKindNames[10] = {"+ or -", ",", "end", "function", "(",
                                        "* or /", "^", ")",   "number",   "x or y"};

const char* const FunctionNames[9] = {"abs", "atan", "cos", "exp", "ln",
                                      "max", "min",  "sin", "sqrt"};

char ExprBuffer[MaxTextLength + 1];
int ExprLength = 0;
int ScanPos = 1;
Token CurrentToken = {EndToken, AbsOp, 0.0};

// ===========================================================================
// Character classes
// ===========================================================================

namespace {

// The character at a 1-based position of the working copy.
unsigned char CharAt(int pos) { return static_cast<unsigned char>(ExprBuffer[pos - 1]); }

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsSmallLetter(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsNameChar(unsigned char c) { return IsDigit(c) || IsSmallLetter(c); }
bool IsNumberChar(unsigned char c) { return IsDigit(c) || c == '.'; }

void SetToken(TokenKind kind, NodeOp op) {
  CurrentToken.Kind = kind;
  CurrentToken.Op = op;
}

// Reads a function name: letters and digits run on, x and y included; the
// whole name is then looked up.
void ReadName() {
  int start = ScanPos;
  while (IsNameChar(CharAt(ScanPos)))
    ScanPos++;
  std::string_view name(ExprBuffer + start - 1, static_cast<std::size_t>(ScanPos - start));
  for (int f = 0; f < 9; f++) {
    if (name == FunctionNames[f]) {
      SetToken(FunctionToken, static_cast<NodeOp>(f));
      return;
    }
  }
  ReportParseError("Unknown function");
}

// Reads an unsigned number: digits with at most one point, no sign, no
// exponent part.
void ReadNumber() {
  int start = ScanPos;
  bool point = false;
  while (IsNumberChar(CharAt(ScanPos))) {
    if (CharAt(ScanPos) == '.') {
      if (point)
        ReportParseErrorAtChar("Extra decimal point");
      point = true;
    }
    ScanPos++;
  }
  ParsedReal number = ParseReal(
      std::string_view(ExprBuffer + start - 1, static_cast<std::size_t>(ScanPos - start)));
  if (number.Position != 0)
    ReportParseError("Abort: bad UnsConst");
  CurrentToken.Kind = NumberToken;
  CurrentToken.Value = number.Value;
}

} // namespace

// ===========================================================================
// NextToken
// ===========================================================================

// Reads: blanks, then one token. The end token leaves ScanPos on the end
// character, so it is read again and again.
void NextToken() {
  while (IsBlank(CharAt(ScanPos)))
    ScanPos++;
  unsigned char c = CharAt(ScanPos);
  switch (c) {
  case 0: CurrentToken.Kind = EndToken; return;
  case '(': CurrentToken.Kind = OpenToken; break;
  case ')': CurrentToken.Kind = CloseToken; break;
  case ',': CurrentToken.Kind = CommaToken; break;
  case '+': SetToken(AddOpToken, SumOp); break;
  case '-': SetToken(AddOpToken, DifferenceOp); break;
  case '*': SetToken(MulOpToken, ProductOp); break;
  case '/': SetToken(MulOpToken, QuotientOp); break;
  case '^': SetToken(PowerToken, PowerOp); break;
  case 'x': SetToken(CoordToken, XOp); break;
  case 'y': SetToken(CoordToken, YOp); break;
  default:
    if (IsSmallLetter(c))
      ReadName();
    else if (IsNumberChar(c))
      ReadNumber();
    else
      ReportParseErrorAtChar("Unknown character");
    return;
  }
  ScanPos++;
}

// ===========================================================================
// The parse error report
// ===========================================================================

void ReportParseError(std::string_view message) {
  WriteText("Can't parse expression: ", 0);
  WriteLineEnd();
  // The echo shows the end character too, as an empty cell.
  WriteText(" ", 0);
  WriteText(std::string_view(ExprBuffer, static_cast<std::size_t>(ExprLength) + 1), 0);
  WriteLineEnd();
  // The backslash stands below character ScanPos, leaning toward the
  // character before it.
  WriteText("", ScanPos);
  WriteText("\\_", 0);
  WriteText(message, 0);
  WriteText(".", 0);
  WriteLineEnd();
  EndProgram(0);
}

void ReportParseErrorAtChar(std::string_view message) {
  ScanPos++;
  ReportParseError(message);
}
