// The mathematical functions whose results the pictures and the status line
// depend on, one implementation for every build: musl's (platform/maths/musl,
// MIT licence in its COPYRIGHT), compiled from the same source for the native
// program and the web page. The native C library and the browser's copy of
// musl differ in the last bit of a few results of these, enough to move a
// line of the picture or a figure of the status line. Square root, absolute
// value, rounding and remainders are exact everywhere and stay <cmath>'s.
#pragma once

extern "C" {
double PortableSin(double x);
double PortableCos(double x);
double PortableAtan(double x);
double PortableExp(double x);
double PortableLog(double x);
double PortablePow(double x, double y);
}
