// Fuzzes the expression compiler and the evaluator: the input is the text of
// an expression. A parse error or a runtime error ends the run through
// EndProgram, which is a normal outcome; crashes, hangs, reads out of bounds,
// undefined behaviour and a wrong ending are what this looks for.

#include "expr/expr.h"
#include "tests/test_host.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Point {
  Real X;
  Real Y;
};

const Point Points[] = {{0, 0}, {0.5, -0.5}, {-1e3, 7}, {1e-300, 1}};

// F at a point under the test host: the run's ending and the value when it
// returned.
struct Evaluation {
  RunResult Run;
  Real Value = 0;
};

Evaluation Evaluate(const ExprNode* tree, Point p) {
  Evaluation e;
  e.Run = TestRun([&] { e.Value = EvaluateAt(tree, p.X, p.Y); });
  return e;
}

bool SameEnding(const Evaluation& a, const Evaluation& b) {
  return a.Run.Ended == b.Run.Ended && a.Run.Code == b.Run.Code && a.Run.Out == b.Run.Out &&
         std::memcmp(&a.Value, &b.Value, sizeof a.Value) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.size() > static_cast<std::size_t>(MaxTextLength))
    text = text.substr(0, MaxTextLength);

  const ExprNode* tree = nullptr;
  RunResult compiled = TestRun([&] { tree = CompileExpression(text); });
  if (compiled.Ended) {
    // A bad text ends with the report and exit code 0. Every node takes a
    // character of the text, so the node store is never the reason.
    if (compiled.Code != 0 || compiled.Out.rfind("Can't parse expression: \r\n", 0) != 0 ||
        compiled.Out.find("Expression too long") != std::string::npos)
      std::abort();
    return 0;
  }
  if (tree == nullptr || !compiled.Out.empty())
    std::abort();

  Evaluation first;
  for (const Point& p : Points) {
    Evaluation e = Evaluate(tree, p);
    if (e.Run.Ended) {
      // Division by zero, overflow or an invalid operation, nothing else.
      int code = e.Run.Code;
      if (code != 200 && code != 205 && code != 207)
        std::abort();
      if (e.Run.Out != "Runtime error " + std::to_string(code) + "\r\n")
        std::abort();
    } else if (!std::isfinite(e.Value) || !e.Run.Out.empty()) {
      std::abort(); // a value out of range must have ended the run
    }
    if (&p == Points)
      first = e;
  }
  // Evaluating changes nothing: the first point again gives the same ending.
  if (!SameEnding(first, Evaluate(tree, Points[0])))
    std::abort();
  return 0;
}
