// The password cipher's encryption and decryption next to the library's own Blowfish in ECB mode
// (the same bytes, key already scheduled): the price of the chaining, the Base64 form and the result
// string. Texts of 16, 64 and 1024 bytes.
#include <benchmark/benchmark.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "siteconfig/criptografa.h"

namespace {

std::string KeyConstant() {
  std::string key;
  for (int i = 0; i < 255; ++i) key += char(32 + (i * 37 + 11) % 95);
  return key;
}

std::string Text(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char('A' + i % 26);
  return s;
}

// The shared cipher reads its key from a file: one in a temporary folder for the whole run.
struct KeyFile {
  std::string path;
  KeyFile() {
    path = (std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(::getpid()) + ".key"))
               .string();
    std::ofstream(path, std::ios::binary) << KeyConstant();
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ::setenv("VELMORA_CIPHER_KEY_FILE", path.c_str(), 1);
    criptografa::SharedCipher();
  }
  ~KeyFile() { std::filesystem::remove(path); }
};
const KeyFile keyFile;

void BM_EncryptText(benchmark::State& state) {
  const std::string plain = Text(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(criptografa::EncryptText(plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DecryptText(benchmark::State& state) {
  const std::string encrypted = criptografa::EncryptText(Text(std::size_t(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(criptografa::DecryptText(encrypted));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Preparing a cipher (unscramble, digest, two key schedules, IV), which the shared cipher does once.
void BM_PrepareCipher(benchmark::State& state) {
  const std::string key = KeyConstant();
  for (auto _ : state) {
    criptografa::Cipher cipher(key);
    benchmark::DoNotOptimize(&cipher);
  }
}

void BM_RawBlowfishEcb(benchmark::State& state) {
  const std::size_t n = std::size_t(state.range(0));
  const CryptoPP::byte key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Encryption ecb(key, sizeof key);
  const std::string plain = Text(n);
  std::string out(n, '\0');
  for (auto _ : state) {
    ecb.ProcessData(reinterpret_cast<CryptoPP::byte*>(out.data()),
                    reinterpret_cast<const CryptoPP::byte*>(plain.data()), n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_EncryptText)->Arg(16)->Arg(64)->Arg(1024);
BENCHMARK(BM_DecryptText)->Arg(16)->Arg(64)->Arg(1024);
BENCHMARK(BM_RawBlowfishEcb)->Arg(16)->Arg(64)->Arg(1024);
BENCHMARK(BM_PrepareCipher);

BENCHMARK_MAIN();
