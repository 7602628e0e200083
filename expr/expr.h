// The expression language: a function of x and y compiled into a tree, the
// report that ends the run on a bad text, and the evaluation of the tree at a
// point.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string_view>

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
// The tree
// ===========================================================================

enum NodeOp : std::uint8_t {
  AbsOp = 0,
  AtanOp = 1,
  CosOp = 2,
  ExpOp = 3,
  LnOp = 4,
  MaxOp = 5,
  MinOp = 6,
  SinOp = 7,
  SqrtOp = 8,
  NegateOp = 10,
  SumOp = 11,
  DifferenceOp = 12,
  ProductOp = 13,
  QuotientOp = 14,
  PowerOp = 15,
  XOp = 16,
  YOp = 17,
  ConstantOp = 18,
};

// One node. Operands that the operation does not have are null; Value is
// used by constants alone.
struct ExprNode {
  NodeOp Op;
  ExprNode* Left;
  ExprNode* Right;
  Real Value;
};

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
// Compiling
// ===========================================================================

// Compiles the text (at most MaxTextLength characters; more is cut off) into
// a tree, or ends the program with the parse error report. The nodes live in
// a fixed store that each call starts afresh, so a tree lasts until the next
// call.
ExprNode* CompileExpression(std::string_view text);

// The most nodes a tree can have: every node takes at least one character.
constexpr int MaxNodes = MaxTextLength + 1;

// The three-line report with its marker under ScanPos; then the program ends
// with exit code 0. The AtChar form first steps ScanPos over the character on
// which the scanner stopped.
[[noreturn]] void ReportParseError(std::string_view message);
[[noreturn]] void ReportParseErrorAtChar(std::string_view message);

// ===========================================================================
// Evaluating
// ===========================================================================

// F at (x, y). Allocates nothing and changes nothing. A result that leaves
// the range of Real ends the program with a runtime error.
Real EvaluateAt(const ExprNode* tree, Real x, Real y);

// The guarded operations: fixed values where the operation is undefined.
Real GuardedLn(Real v);
Real GuardedSqrt(Real v);
Real GuardedDivide(Real a, Real b);
Real GuardedPower(Real a, Real b);

// Integer exponents up to this magnitude are formed as the step-by-step
// product; larger ones by the power function, which is what that product
// tends to, without its rounding at every step.
constexpr Real StepPowerLimit = 16384;
