// A short-lived client: loads a module, stays MS milliseconds and returns from main without
// unloading it. Usage: module_loader [--lazy] MODULE MS (--lazy: functions bound at first call, as
// a client may ask; by default every function is bound at load).
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  int mode = RTLD_NOW;
  if (argc == 4 && std::string(argv[1]) == "--lazy") {
    mode = RTLD_LAZY;
    ++argv;
    --argc;
  }
  if (argc != 3) return 2;
  if (!::dlopen(argv[1], mode)) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  return 0;
}
