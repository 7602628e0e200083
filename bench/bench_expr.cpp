// Timings of the text side on an expression of 254 characters: compiling and
// sampling it, one evaluation, and compiling alone. Compiling and sampling
// together should stay well under a millisecond.

#include "expr/expr.h"
#include "surface/surface.h"
#include "tests/test_host.h"

#include <benchmark/benchmark.h>

#include <string_view>

namespace {

// Sums of products of the functions and powers of x and y, 254 characters.
constexpr char Text[] = "0.25*cos(28*x^2 + 20*y^2) / (9*x^2 + 6*y^2 + 1)"
                        " + sin(3*x)*cos(2*y)*exp(-(x^2 + y^2)) - sqrt(abs(1 - x^2 - y^2))/4"
                        " + atan(x*y)*ln(1 + x^2) + max(x, y)^3 - min(x^2, y)*0.75"
                        " + exp(-x)*sin(y/2) + 1.5*x^4*y - 2.25*y^3"
                        " + cos(x - y)^2*sqrt(0.5 + y^2)/(1 + x^2)";
static_assert(sizeof Text - 1 == 254);

// The demo's domain.
constexpr Real CentreX = 0.3;
constexpr Real CentreY = 0.2;
constexpr Real Size = 1;

// The whole text side of a run: one compilation and 961 evaluations, the
// countdown going to the test host's memory, which each run starts afresh.
void CompileAndSample(benchmark::State& state) {
  for (auto _ : state) {
    RunResult r = TestRun([] { SampleSurface(Text, CentreX, CentreY, Size); });
    if (r.Ended) {
      state.SkipWithError("the sampling ended the program");
      break;
    }
    benchmark::DoNotOptimize(HeightGrid);
  }
}
BENCHMARK(CompileAndSample)->Unit(benchmark::kMicrosecond);

// One evaluation of the compiled tree at one point.
void Evaluate(benchmark::State& state) {
  const ExprNode* tree = nullptr;
  Real value = 0;
  RunResult r = TestRun([&] {
    tree = CompileExpression(Text);
    value = EvaluateAt(tree, CentreX, CentreY);
  });
  if (r.Ended) {
    state.SkipWithError("the expression does not evaluate");
    return;
  }
  Real x = CentreX;
  Real y = CentreY;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    value = EvaluateAt(tree, x, y);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(Evaluate);

// Compiling alone, once the text is known to compile.
void Compile(benchmark::State& state) {
  if (TestRun([] { CompileExpression(Text); }).Ended) {
    state.SkipWithError("the expression does not compile");
    return;
  }
  for (auto _ : state) {
    const ExprNode* tree = CompileExpression(std::string_view(Text, sizeof Text - 1));
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(Compile);

} // namespace
