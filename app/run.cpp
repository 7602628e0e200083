// The run sequence: banner, command line, sampling, viewer, end.

#include "app/app.h"

#include "display/display.h"
#include "surface/surface.h"

const char Banner[] = "Ondra v0.1  Halvard  April 91";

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
