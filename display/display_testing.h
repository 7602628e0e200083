// What the tests ask of the display beyond display.h: the line drawer's
// state and switches, and the mesh drawn the slow way. Only the tests and the
// display files that define these include it.
#pragma once

#include "display/display.h"

// Whether the line drawer may use SSSE3 where the processor has it (it does
// unless told otherwise), so that the tests reach the y-major lanes that do
// without. A build without the lanes ignores it.
void AllowShuffles(bool allowed);

// The pen.
int PenX();
int PenY();
// CommitHorizon calls since the last ResetHorizon, empty ones included.
int CommitCount();

// DrawMesh with the ends of every segment tested, as for a view that leaves
// the raster.
void DrawMeshTestingEnds(int q, int k);

// The viewer's state after its last frame.
const ViewState& LastViewState();
