// Ondra: a plotter for surfaces z = F(x, y).

#include "app/app.h"

int main(int argc, char** argv) {
  StartHost(argc, argv);
  RunProgram();
}
