// The horizon-masked line drawer.

#include "display/display.h"

HorizonSet Horizon;

void ResetHorizon() {}
void CommitHorizon() {}
void MoveTo(int, int) {}
void LineTo(int, int) {}
int PenX() { return 0; }
int PenY() { return 0; }
