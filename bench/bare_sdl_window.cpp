// The floor of ORB's start and memory: a bare SDL window of ORB's size and
// title with SDL's software renderer (no GL behind it) and one 640x480
// streaming texture, as ORB's window has, that presents one black frame, logs it as ORB's window
// does (ORB_LATENCY_LOG) and waits until it is closed or stopped. Run by
// bench/first_frame.sh and bench/memory.sh in ORB's place
// (bench/window_floor.sh compares both).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int, char**) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // as ORB: no GL behind the renderer
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("ORB", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280,
                                        960, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, 640, 480)
                                  : nullptr;
  if (texture == nullptr) return 1;
  SDL_RenderSetLogicalSize(renderer, 640, 480);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) SDL_UnlockTexture(texture);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
  if (const char* log = std::getenv("ORB_LATENCY_LOG")) {
    if (std::FILE* file = std::fopen(log, "a")) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::fprintf(file, "first-frame-unix-us %lld\n",
                   static_cast<long long>(
                       std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
      std::fclose(file);
    }
  }
  SDL_Event event;
  while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
  }
  SDL_Quit();
  return 0;
}
