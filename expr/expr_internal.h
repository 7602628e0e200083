// Inside the expression language: what the scanner, the parser and the
// evaluator share, and the tests look at.
#pragma once

#include "expr/expr.h"

// ===========================================================================
// Tokens
// ===========================================================================

enum TokenKind : std::uint8_t {
  AddOpToken = 0,    // + or -
  CommaToken = 1,    // ,
  EndToken = 2,      // the end character
  FunctionToken = 3, // one of the nine function names
  OpenToken = 4,     // (
  MulOpToken = 5,    // * or /
  PowerToken = 6,    // ^
  CloseToken = 7,    // )
  NumberToken = 8,   // digits with at most one point
  CoordToken = 9,    // x or y
};

// Names of the kinds, as the "Expected " messages show them.
extern const char* const TokenKindNames[10];

// The function names; a function's index is its NodeOp code.
extern const char* const FunctionNames[9];

// ===========================================================================
// Scanner state
// ===========================================================================

// The token last read: a NodeOp code for operators, functions and x or y, a
// Real for numbers; the field that a kind does not use keeps what it held.
struct Token {
  TokenKind Kind;
  NodeOp Op;
  Real Value;
};

// The working copy: the text lower-cased, then the end character (code 0).
// Room for a text of MaxTextLength characters and its end.
extern char ExprBuffer[MaxTextLength + 1];
extern int ExprLength;     // characters before the end character
extern int ScanPos;        // 1-based index of the next character to examine
extern Token CurrentToken; // the token last read

// Reads the token at ScanPos, after any blanks, into CurrentToken. A lexical
// error ends the program with the report.
void NextToken();

// ===========================================================================
// The parse error report
// ===========================================================================

// The three-line report with its marker under ScanPos; then the program ends
// with exit code 0. The AtChar form first steps ScanPos over the character on
// which the scanner stopped.
[[noreturn]] void ReportParseError(std::string_view message);
[[noreturn]] void ReportParseErrorAtChar(std::string_view message);

// ===========================================================================
// The guards
// ===========================================================================

// The guarded operations: fixed values where the operation is undefined.
Real GuardedLn(Real v);
Real GuardedSqrt(Real v);
Real GuardedDivide(Real a, Real b);
Real GuardedPower(Real a, Real b);

// Integer exponents up to this magnitude are formed as the step-by-step
// product; larger ones by the power function, which is what that product
// tends to, without its rounding at every step.
constexpr Real StepPowerLimit = 16384;
