// The run sequence: banner, command line, sampling, viewer, end.

#include "app/app.h"

#include "display/display.h"
#include "surface/surface.h"

// ONDRA_VERSION comes from the project's version in CMakeLists.txt.
const char Banner[] = "Ondra v" ONDRA_VERSION "  Halvard  April 91";

void RunProgram() {
  InitConsole();
  WriteText(Banner, 0);
  WriteLineEnd();
  ReadLongOptions();
  PlotSettings settings = ParseCommandLine();
  SetScreenTitle(ExpressionText(settings));
  OpenScreen();
  SampleSurface(ExpressionText(settings), settings.CentreX, settings.CentreY, settings.Size);
  RunViewer(settings.CentreX, settings.CentreY, settings.Size);
  EndProgram(0);
}
