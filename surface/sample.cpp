// Sampling: one compilation, then 961 evaluations column by column, with the
// count of samples still to come rewritten in place.

#include "surface/surface.h"

#include "expr/expr.h"

Real HeightGrid[GridSize][GridSize];
Real FMin = HugeReal;
Real FMax = -HugeReal;

void SampleSurface(std::string_view text, Real cx, Real cy, Real s) {
  const ExprNode* tree = CompileExpression(text);
  Real half = s / 2;
  FMax = -HugeReal;
  FMin = HugeReal;
  std::int16_t remaining = GridSize * GridSize;
  WriteText("Computing F (", 0);
  for (int i = -GridHalf; i <= GridHalf; i++) {
    // " left)." and the count take eleven characters; eleven backspaces bring
    // the cursor back onto the count.
    WriteInteger(remaining, 4);
    WriteText(" left).\b\b\b\b\b\b\b\b\b\b\b", 0);
    Real x = CheckReal(static_cast<Real>(i) / 15 * half + cx);
    for (int j = -GridHalf; j <= GridHalf; j++) {
      Real y = CheckReal(static_cast<Real>(j) / 15 * half + cy);
      Real v = EvaluateAt(tree, x, y);
      if (v < FMin)
        FMin = v;
      if (v > FMax)
        FMax = v;
      HeightAt(j, i) = v;
    }
    remaining = static_cast<std::int16_t>(remaining - GridSize);
  }
  WriteInteger(remaining, 4);
  WriteLineEnd();
}
