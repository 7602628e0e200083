// The run sequence: banner, command line, sampling, viewer, end.

#include "app/app.h"

#include "surface/surface.h"

const char Banner[] = "Ondra v0.1  Halvard  April 91";

void RunProgram() {
  InitConsole();
  WriteText(Banner, 0);
  WriteLineEnd();
  ReadLongOptions();
  PlotSettings settings = ParseCommandLine();
  SampleSurface(ExpressionText(settings), settings.CentreX, settings.CentreY, settings.Size);
  EndProgram(0);
}
