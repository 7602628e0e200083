// The viewer loop, its keys and its status line.

#include "display/display.h"

namespace {
ViewState State;
}

void RunViewer(Real, Real, Real) {}

const ViewState& LastViewState() { return State; }
