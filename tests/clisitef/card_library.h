// The card library loaded as a client loads it ($VELMORA_TEST_BIN/modules/libCliSiTef32I.so), and a
// caller that takes its steps the way a point-of-sale program does.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "clisitef/clisitef.h"
#include "test_support/temp_dir.h"

namespace cardlib_test {

inline std::string LibraryPath() {
  const char* bin = std::getenv("VELMORA_TEST_BIN");
  return std::string(bin ? bin : ".") + "/modules/libCliSiTef32I.so";
}

struct CardLibrary {
  decltype(&ConfiguraIntSiTefInterativoEx) configura = nullptr;
  decltype(&IniciaFuncaoSiTefInterativo) inicia = nullptr;
  decltype(&ContinuaFuncaoSiTefInterativo) continua = nullptr;
  decltype(&FinalizaTransacaoSiTefInterativo) finaliza = nullptr;

  // Loaded once per process and kept, as a client keeps it.
  static const CardLibrary& Get() {
    static const CardLibrary library = Load();
    return library;
  }

 private:
  static CardLibrary Load() {
    CardLibrary lib;
    void* handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      ADD_FAILURE() << dlerror();
      return lib;
    }
    lib.configura = reinterpret_cast<decltype(lib.configura)>(dlsym(handle, "ConfiguraIntSiTefInterativoEx"));
    lib.inicia = reinterpret_cast<decltype(lib.inicia)>(dlsym(handle, "IniciaFuncaoSiTefInterativo"));
    lib.continua = reinterpret_cast<decltype(lib.continua)>(dlsym(handle, "ContinuaFuncaoSiTefInterativo"));
    lib.finaliza = reinterpret_cast<decltype(lib.finaliza)>(dlsym(handle, "FinalizaTransacaoSiTefInterativo"));
    return lib;
  }
};

// What one step left for the caller.
struct Step {
  int result = 0;
  int comando = 0, tipoCampo = 0, tamMinimo = 0, tamMaximo = 0;
  std::string buffer;
};

// Keeps the four integers from step to step, as a caller does, and sends the answer in the buffer.
class Caller {
 public:
  explicit Caller(const CardLibrary& lib) : lib_(lib) {}
  Step Next(const std::string& answer = "", int continua = 0) {
    std::string buffer = answer;
    buffer.resize(2001, '\0');
    Step s = last_;
    s.result = lib_.continua(&s.comando, &s.tipoCampo, &s.tamMinimo, &s.tamMaximo, buffer.data(), 2001, continua);
    s.buffer = buffer.c_str();
    last_ = s;
    return s;
  }

 private:
  const CardLibrary& lib_;
  Step last_;
};

// Each test starts from a fresh configuration, with the call trace in its own folder.
class CardLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib.continua, nullptr);
    trace_ = dir_.path() + "/trace.txt";
    setenv("CLISITEF_TRACE_FILE", trace_.c_str(), 1);
    ASSERT_EQ(lib.configura("127.0.0.1:4096", "00000001", "SE000001", 0, nullptr), CLISITEF_OK);
  }
  void TearDown() override {
    lib.finaliza(0, nullptr, nullptr, nullptr);  // leaves the library free for the next test
    unsetenv("CLISITEF_TRACE_FILE");
  }
  int Start(int funcao, const char* valor, const char* cupom = "123") {
    return lib.inicia(funcao, valor, cupom, "20241214", "103000", "OPER1", nullptr);
  }
  std::string Trace() const {
    std::ifstream in(trace_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  const CardLibrary& lib = CardLibrary::Get();
  test_support::TempDir dir_;
  std::string trace_;
};

}  // namespace cardlib_test
