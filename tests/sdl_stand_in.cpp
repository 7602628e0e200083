// A desktop as SDL may find it, for the window tests: this library takes
// the place of SDL (the test puts it in a folder of its own as
// libSDL2-2.0.so.0, on LD_LIBRARY_PATH) and hands every call of the program
// to the real SDL, named by ONDRA_TEST_SDL. With ONDRA_TEST_FLIP_WHEEL the
// desktop scrolls naturally: the wheel's events come back as such a
// desktop gives them, the turn the other way and marked flipped. With
// ONDRA_TEST_NO_USABLE_AREA the desktop does not say how much of the screen
// a window may take.

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdlib>
#include <dlfcn.h>

namespace {

// The real SDL's function of this name.
void* Real(const char* name) {
  static void* library = dlopen(std::getenv("ONDRA_TEST_SDL"), RTLD_NOW | RTLD_LOCAL);
  return library != nullptr ? dlsym(library, name) : nullptr;
}

#define REAL(name) reinterpret_cast<decltype(&::name)>(Real(#name))

bool Asked(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

void Flip(SDL_Event* event) {
  if (event->type != SDL_MOUSEWHEEL || !Asked("ONDRA_TEST_FLIP_WHEEL"))
    return;
  event->wheel.x = -event->wheel.x;
  event->wheel.y = -event->wheel.y;
  event->wheel.preciseX = -event->wheel.preciseX;
  event->wheel.preciseY = -event->wheel.preciseY;
  event->wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
}

} // namespace

extern "C" {

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  return REAL(SDL_CreateWindow)(title, x, y, w, h, flags);
}
void SDL_DestroyWindow(SDL_Window* window) { REAL(SDL_DestroyWindow)(window); }
int SDL_FillRect(SDL_Surface* surface, const SDL_Rect* rect, Uint32 color) {
  return REAL(SDL_FillRect)(surface, rect, color);
}
int SDL_GetDisplayUsableBounds(int display, SDL_Rect* rect) {
  if (Asked("ONDRA_TEST_NO_USABLE_AREA"))
    return -1;
  return REAL(SDL_GetDisplayUsableBounds)(display, rect);
}
const char* SDL_GetError(void) { return REAL(SDL_GetError)(); }
Uint32 SDL_GetWindowFlags(SDL_Window* window) { return REAL(SDL_GetWindowFlags)(window); }
void SDL_GetWindowSize(SDL_Window* window, int* w, int* h) {
  REAL(SDL_GetWindowSize)(window, w, h);
}
SDL_Surface* SDL_GetWindowSurface(SDL_Window* window) { return REAL(SDL_GetWindowSurface)(window); }
int SDL_InitSubSystem(Uint32 flags) { return REAL(SDL_InitSubSystem)(flags); }
int SDL_LockSurface(SDL_Surface* surface) { return REAL(SDL_LockSurface)(surface); }
Uint32 SDL_MapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b) {
  return REAL(SDL_MapRGB)(format, r, g, b);
}
int SDL_PollEvent(SDL_Event* event) {
  int got = REAL(SDL_PollEvent)(event);
  if (got != 0 && event != nullptr)
    Flip(event);
  return got;
}
SDL_bool SDL_SetHint(const char* name, const char* value) { return REAL(SDL_SetHint)(name, value); }
void SDL_StartTextInput(void) { REAL(SDL_StartTextInput)(); }
void SDL_StopTextInput(void) { REAL(SDL_StopTextInput)(); }
void SDL_UnlockSurface(SDL_Surface* surface) { REAL(SDL_UnlockSurface)(surface); }
int SDL_UpdateWindowSurface(SDL_Window* window) { return REAL(SDL_UpdateWindowSurface)(window); }
int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  return REAL(SDL_UpdateWindowSurfaceRects)(window, rects, count);
}
int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
  int got = REAL(SDL_WaitEventTimeout)(event, timeout);
  if (got != 0 && event != nullptr)
    Flip(event);
  return got;
}

} // extern "C"
