// The view tables: every Real operation and all trigonometry of the picture.

#include "surface/surface.h"

ViewTableSet ViewTables;

void BuildViewTables(Real, Real, int) {}
