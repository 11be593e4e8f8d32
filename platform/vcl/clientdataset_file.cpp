// The file format of TClientDataSet, version 1, little-endian throughout:
//   magic "VCDS\r\n\x1A\n" (8 bytes; text-mode mangling breaks it), u16 version,
//   u32 field count, per field: text name, u8 data type, i32 size, text label,
//   u32 row count, per row and field: u8 value tag (Tag below), then the value,
//   u32 CRC-32 of all bytes before it.
// A text is a u32 byte count and the bytes; a wide text a u32 unit count and UTF-16 units.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/os/codepage.h"
#include "platform/os/diagfile.h"
#include "platform/os/paths.h"
#include "platform/vcl/clientdataset.h"
#include "platform/vcl/exception.h"

namespace vcl {
namespace {

constexpr std::string_view kMagic{"VCDS\r\n\x1A\n", 8};

// Value tags of the format, fixed here whatever order the variant's kinds come in.
enum class Tag : uint8_t { Unassigned, Null, Boolean, Integer, Int64, Double, Currency, DateTime, String, WideString, Bytes };

uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

class Writer {
 public:
  template <class T> void Int(T v) {
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (size_t i = 0; i < sizeof(T); ++i) out += char((u >> (8 * i)) & 0xFF);
  }
  void Text(std::string_view s) {
    Int(uint32_t(s.size()));
    out += s;
  }
  void Value(const Variant& v) {
    switch (v.kind()) {
      case Variant::Kind::Unassigned: Int(uint8_t(Tag::Unassigned)); break;
      case Variant::Kind::Null: Int(uint8_t(Tag::Null)); break;
      case Variant::Kind::Boolean:
        Int(uint8_t(Tag::Boolean));
        Int(uint8_t(*v.get_if<bool>() ? 1 : 0));
        break;
      case Variant::Kind::Integer:
        Int(uint8_t(Tag::Integer));
        Int(*v.get_if<int32_t>());
        break;
      case Variant::Kind::Int64:
        Int(uint8_t(Tag::Int64));
        Int(*v.get_if<int64_t>());
        break;
      case Variant::Kind::Double:
        Int(uint8_t(Tag::Double));
        Int(std::bit_cast<uint64_t>(*v.get_if<double>()));
        break;
      case Variant::Kind::Currency:
        Int(uint8_t(Tag::Currency));
        Int(v.get_if<Currency>()->scaled);
        break;
      case Variant::Kind::DateTime:
        Int(uint8_t(Tag::DateTime));
        Int(std::bit_cast<uint64_t>(v.get_if<DateTime>()->days));
        break;
      case Variant::Kind::String:
        Int(uint8_t(Tag::String));
        Text(*v.get_if<std::string>());
        break;
      case Variant::Kind::WideString: {
        Int(uint8_t(Tag::WideString));
        const std::u16string& w = *v.get_if<std::u16string>();
        Int(uint32_t(w.size()));
        for (char16_t c : w) Int(uint16_t(c));
        break;
      }
      case Variant::Kind::Bytes: {
        Int(uint8_t(Tag::Bytes));
        const Bytes& b = *v.get_if<Bytes>();
        Text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        break;
      }
    }
  }
  std::string out;
};

// Reads with a bounds check at every step; any shortfall or nonsense is a damaged file.
class Reader {
 public:
  Reader(std::string_view bytes, const std::string& path) : in_(bytes), path_(path) {}
  template <class T> T Int() {
    Need(sizeof(T));
    std::make_unsigned_t<T> u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= std::make_unsigned_t<T>(uint8_t(in_[pos_ + i])) << (8 * i);
    pos_ += sizeof(T);
    return static_cast<T>(u);
  }
  std::string Text() {
    uint32_t n = Int<uint32_t>();
    Need(n);
    std::string s(in_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  Variant Value() {
    switch (Tag(Int<uint8_t>())) {
      case Tag::Unassigned: return Variant();
      case Tag::Null: return Variant::NullValue();
      case Tag::Boolean: return Variant(Int<uint8_t>() != 0);
      case Tag::Integer: return Variant(Int<int32_t>());
      case Tag::Int64: return Variant(Int<int64_t>());
      case Tag::Double: return Variant(std::bit_cast<double>(Int<uint64_t>()));
      case Tag::Currency: return Variant(Currency{Int<int64_t>()});
      case Tag::DateTime: return Variant(DateTime{std::bit_cast<double>(Int<uint64_t>())});
      case Tag::String: return Variant(Text());
      case Tag::WideString: {
        uint32_t n = Int<uint32_t>();
        Need(size_t(n) * 2);
        std::u16string w;
        w.reserve(n);
        for (uint32_t i = 0; i < n; ++i) w += char16_t(Int<uint16_t>());
        return Variant(std::move(w));
      }
      case Tag::Bytes: {
        std::string s = Text();
        return Variant(Bytes(s.begin(), s.end()));
      }
    }
    Damaged();
  }
  // A count of items that take at least `minSize` bytes each cannot exceed what is left.
  uint32_t Count(size_t minSize) {
    uint32_t n = Int<uint32_t>();
    if (minSize && n > (in_.size() - pos_) / minSize) Damaged();
    return n;
  }
  bool AtEnd() const { return pos_ == in_.size(); }
  [[noreturn]] void Damaged() const {
    throw Exception("O arquivo \"" + path_ + "\" est\xE1 danificado ou n\xE3o \xE9 uma tabela salva");
  }

 private:
  void Need(size_t n) const {
    if (n > in_.size() - pos_) Damaged();
  }
  std::string_view in_;
  size_t pos_ = 0;
  const std::string& path_;
};

std::string ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError(os::FileErrorText("N\xE3o foi poss\xEDvel abrir o arquivo", path, errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw EInOutError(os::FileErrorText("Erro ao ler o arquivo", path, err));
    }
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  ::close(fd);
  return bytes;
}

// Whether `path` is a regular file, with the mode a save gives, that already holds `bytes`.
bool AlreadyHolds(const std::string& path, const std::string& bytes) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0640 ||
      st.st_size != off_t(bytes.size()))
    return false;
  try {
    return ReadWholeFile(path) == bytes;
  } catch (const EInOutError&) {
    return false;
  }
}

}  // namespace

std::string TClientDataSet::SaveToFile(const std::string& path) const {
  Writer w;
  w.out += kMagic;
  w.Int(kFormatVersion);
  w.Int(uint32_t(defs_.size()));
  for (const FieldDef& d : defs_) {
    w.Text(d.name);
    w.Int(uint8_t(d.type));
    w.Int(int32_t(d.size));
    w.Text(d.displayLabel);
  }
  w.Int(uint32_t(rows_.size()));
  for (const auto& row : rows_)
    for (const Variant& v : row) w.Value(v);
  w.Int(Crc32(w.out));
  // Saving the same table again (a store's printers read once more) leaves the file as it is: its
  // bytes would not change, and the sync of a new file costs milliseconds.
  if (AlreadyHolds(path, w.out)) return std::move(w.out);

  std::string temp = os::FolderOf(path) + "." + os::FileNameOf(path) + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw EInOutError(os::FileErrorText("N\xE3o foi poss\xEDvel criar o arquivo", path, errno));
  ::fchmod(fd, 0640);  // the site's readers (owner and group), nobody else
  size_t done = 0;
  int err = 0;
  while (done < w.out.size() && err == 0) {
    ssize_t n = ::write(fd, w.out.data() + done, w.out.size() - done);
    if (n > 0) done += size_t(n);
    else if (n < 0 && errno != EINTR) err = errno;
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw EInOutError(os::FileErrorText("Erro ao gravar o arquivo", path, err));
  }
  return std::move(w.out);
}

void TClientDataSet::LoadFromFile(const std::string& path) { LoadFromFileBytes(ReadWholeFile(path), path); }

void TClientDataSet::LoadFromFileBytes(const std::string& bytes, const std::string& path) {
  Reader r(bytes, path);
  if (bytes.size() < kMagic.size() + 2 + 4 || std::string_view(bytes).substr(0, kMagic.size()) != kMagic) r.Damaged();
  // The version comes first: a later format may seal its files differently.
  Reader in(std::string_view(bytes).substr(kMagic.size(), bytes.size() - kMagic.size() - 4), path);
  uint16_t version = in.Int<uint16_t>();
  if (version != kFormatVersion)
    throw Exception("O arquivo \"" + path + "\" tem a vers\xE3o " + std::to_string(version) +
                    " do formato, que esta vers\xE3o do programa n\xE3o conhece (conhece a " +
                    std::to_string(kFormatVersion) + ")");
  std::string_view sealed(bytes.data(), bytes.size() - 4);
  Reader seal(std::string_view(bytes).substr(sealed.size()), path);
  if (seal.Int<uint32_t>() != Crc32(sealed)) r.Damaged();

  std::vector<FieldDef> defs(in.Count(4 + 1 + 4 + 4));
  for (FieldDef& d : defs) {
    d.name = in.Text();
    uint8_t type = in.Int<uint8_t>();
    if (type < uint8_t(DataType::String) || type > uint8_t(DataType::Bytes)) in.Damaged();
    d.type = DataType(type);
    d.size = in.Int<int32_t>();
    d.displayLabel = in.Text();
  }
  std::vector<std::vector<Variant>> rows(in.Count(std::max<size_t>(defs.size(), 1)));
  for (auto& row : rows) {
    row.reserve(defs.size());
    for (size_t f = 0; f < defs.size(); ++f) row.push_back(in.Value());
  }
  if (!in.AtEnd()) in.Damaged();

  Cancel();
  defs_ = std::move(defs);
  rows_ = std::move(rows);
  filtered_ = false;
  filterValue_ = Variant();
  Refresh();
}

}  // namespace vcl
