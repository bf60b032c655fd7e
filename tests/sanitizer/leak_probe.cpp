// A program that loads the OpenGL driver the way the video tests do and,
// when asked, loses a block of its own: the leak checker must report that
// block and nothing the driver keeps at exit.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void *volatile g_sink = nullptr;

[[gnu::noinline]] void leak_probe_lose_block() {
  g_sink = std::malloc(100);
  std::memset(g_sink, 0x5A, 100);
  g_sink = nullptr;
}

bool open_gl_window() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_Window *window = SDL_CreateWindow("leak probe", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (window == nullptr) return false;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  const bool made = context != nullptr && SDL_GL_MakeCurrent(window, context) == 0;
  if (context != nullptr) SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return made;
}

}  // namespace

int main(int argc, char **argv) {
  if (!open_gl_window()) {
    SDL_Log("leak probe: no OpenGL window: %s", SDL_GetError());
    return 2;
  }
  if (argc > 1 && std::strcmp(argv[1], "leak") == 0) {
    // On a thread of its own, so no stale copy of the pointer stays on the
    // main stack for the checker to find.
    std::thread(leak_probe_lose_block).join();
  }
  return 0;
}
