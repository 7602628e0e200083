// One view of the mesh.

#include "display/display.h"

void DrawMesh(int, int) {}
