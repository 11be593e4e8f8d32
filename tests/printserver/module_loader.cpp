// A short-lived client: loads a module, stays MS milliseconds and returns from main without
// unloading it. Usage: module_loader MODULE MS
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (!::dlopen(argv[1], RTLD_NOW)) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  return 0;
}
