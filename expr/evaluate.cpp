// The evaluator: a walk of the tree at one point. The guarded operations give
// fixed values where they are undefined; every other result that leaves the
// range of Real ends the program through CheckReal.

#include "expr/expr_internal.h"

#include <cmath>

Real GuardedLn(Real v) {
  if (v == 0)
    return -HugeReal;
  return PortableLog(std::fabs(v));
}

Real GuardedSqrt(Real v) {
  if (v <= 0)
    return 0;
  return std::sqrt(v);
}

Real GuardedDivide(Real a, Real b) {
  if (b != 0)
    return CheckReal(a / b);
  return a >= 0 ? HugeReal : -HugeReal;
}

namespace {

// a to the power n, n a whole number of at least 1, as the product of n
// factors a formed one after another. A product that stops changing (it
// reached 0, or a fixed point) keeps that value to the end, so the loop stops
// there. Beyond StepPowerLimit the power function takes over; a magnitude at
// or above 2^53 is always even there, where a step of 1 no longer counts.
Real WholePower(Real a, Real n) {
  if (n > StepPowerLimit) {
    bool odd = n < 9007199254740992.0 && std::fmod(n, 2.0) == 1.0;
    Real magnitude = PortablePow(std::fabs(a), n);
    if (!std::isfinite(magnitude))
      RuntimeError(205); // the running product would have overflowed
    return (a < 0 && odd) ? -magnitude : magnitude;
  }
  Real acc = a;
  for (Real steps = n; steps > 1; steps -= 1) {
    Real next = CheckReal(a * acc);
    if (next == acc)
      break;
    acc = next;
  }
  return acc;
}

} // namespace

Real GuardedPower(Real a, Real b) {
  if (a == 0)
    return 0;
  if (b - std::trunc(b) == 0) {
    if (b == 0)
      return 1;
    if (b > 0)
      return WholePower(a, b);
    Real acc = WholePower(a, -b);
    if (acc == 0)
      RuntimeError(200);
    return CheckReal(1 / acc);
  }
  if (a > 0)
    return CheckReal(PortableExp(CheckReal(PortableLog(a) * b)));
  return 0;
}

Real EvaluateAt(const ExprNode* node, Real x, Real y) {
  switch (node->Op) {
  case AbsOp: return std::fabs(EvaluateAt(node->Left, x, y));
  case AtanOp: return PortableAtan(EvaluateAt(node->Left, x, y));
  case CosOp: return PortableCos(EvaluateAt(node->Left, x, y));
  case ExpOp: return CheckReal(PortableExp(EvaluateAt(node->Left, x, y)));
  case LnOp: return GuardedLn(EvaluateAt(node->Left, x, y));
  case MaxOp: {
    Real a = EvaluateAt(node->Left, x, y);
    Real b = EvaluateAt(node->Right, x, y);
    return a > b ? a : b;
  }
  case MinOp: {
    Real a = EvaluateAt(node->Left, x, y);
    Real b = EvaluateAt(node->Right, x, y);
    return a < b ? a : b;
  }
  case SinOp: return PortableSin(EvaluateAt(node->Left, x, y));
  case SqrtOp: return GuardedSqrt(EvaluateAt(node->Left, x, y));
  case NegateOp: {
    Real a = EvaluateAt(node->Left, x, y);
    return a == 0 ? 0.0 : -a; // never a negative zero
  }
  case SumOp: {
    Real a = EvaluateAt(node->Left, x, y);
    Real b = EvaluateAt(node->Right, x, y);
    return CheckReal(a + b);
  }
  case DifferenceOp: {
    Real a = EvaluateAt(node->Left, x, y);
    Real b = EvaluateAt(node->Right, x, y);
    return CheckReal(a - b);
  }
  case ProductOp: {
    Real a = EvaluateAt(node->Left, x, y);
    Real b = EvaluateAt(node->Right, x, y);
    return CheckReal(a * b);
  }
  case QuotientOp: {
    Real a = EvaluateAt(node->Left, x, y);
    Real b = EvaluateAt(node->Right, x, y);
    return GuardedDivide(a, b);
  }
  case PowerOp: {
    Real a = EvaluateAt(node->Left, x, y);
    Real b = EvaluateAt(node->Right, x, y);
    return GuardedPower(a, b);
  }
  case XOp: return x;
  case YOp: return y;
  case ConstantOp: return node->Value;
  }
  return 0;
}
