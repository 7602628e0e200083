// The expression language: a function of x and y compiled into a tree, the
// report that ends the run on a bad text, and the evaluation of the tree at a
// point.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string_view>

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
// Compiling
// ===========================================================================

// Compiles the text (at most MaxTextLength characters; more is cut off) into
// a tree, or ends the program with the parse error report. The nodes live in
// a fixed store that each call starts afresh, so a tree lasts until the next
// call.
ExprNode* CompileExpression(std::string_view text);

// The most nodes a tree can have: every node takes at least one character.
constexpr int MaxNodes = MaxTextLength + 1;

// ===========================================================================
// Evaluating
// ===========================================================================

// F at (x, y). Allocates nothing and changes nothing. A result that leaves
// the range of Real ends the program with a runtime error.
Real EvaluateAt(const ExprNode* tree, Real x, Real y);
