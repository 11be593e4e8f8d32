// Reads every log, report and cache file under a folder (the files a test run left behind) and
// reports any secret found in them:
//   - a cipher key constant: any 20 characters in a row of a key file found under the folder;
//   - a watched password: the literal texts and patterns of the watch list the tests use;
//   - a password inside a connection text ("Password=..." or "PWD=..." with a value);
//   - a full card number: 13 to 19 digits passing the Luhn check, starting 3 to 6, in one run or in
//     groups joined by blanks, dashes, dots or control bytes ("4111 1111 1111 1111"), with other digit
//     groups around it or not.
// Findings name the file, line and kind, never the secret. Exit 0 when clean, 1 with findings or
// when there was nothing to read (a scan that read nothing proves nothing), 2 on bad arguments.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kKeyWindow = 20;

const char kUsage[] =
    "usage: secrets_scan FOLDER WATCHLIST\n"
    "  Reads the logs, reports and cache files under FOLDER and reports the secrets found in them.\n"
    "  WATCHLIST: one watched password per line; \"re:\" starts an ECMAScript pattern; \"#\" a comment.\n";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files the servers write as logs, reports and caches, by name.
bool IsScanned(const std::string& name) {
  static const std::regex kinds(
      "IMP_Log_\\d{6}\\.txt|LogZelto\\d{4}\\.txt|bugreport\\.txt|tr_report\\.txt|.*_(Monitor|Error)\\.log|"
      ".*\\.cds|.*\\.log|.*trace\\.txt",
      std::regex::icase);
  return std::regex_match(name, kinds);
}

bool IsKeyFile(const fs::path& p) { return p.extension() == ".key"; }

bool Luhn(std::string_view digits) {
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, twice = !twice) {
    int d = *it - '0';
    if (twice && (d *= 2) > 9) d -= 9;
    sum += d;
  }
  return sum % 10 == 0;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Joins(char c) { return c == ' ' || c == '-' || c == '.' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Where full card numbers begin: every run of whole digit groups of a chain (groups joined by
// separators) that holds 13 to 19 digits, starts 3 to 6 and passes the Luhn check.
std::vector<size_t> CardNumbers(const std::string& text) {
  std::vector<size_t> at;
  std::vector<std::pair<size_t, size_t>> chain;  // [begin, end) of each group
  auto check = [&] {
    for (size_t first = 0; first < chain.size(); ++first) {
      std::string digits;
      for (size_t last = first; last < chain.size() && digits.size() <= 19; ++last) {
        digits.append(text, chain[last].first, chain[last].second - chain[last].first);
        if (digits.size() >= 13 && digits.size() <= 19 && digits[0] >= '3' && digits[0] <= '6' && Luhn(digits)) {
          at.push_back(chain[first].first);
          return;  // one finding per chain
        }
      }
    }
  };
  size_t i = 0;
  while (i < text.size()) {
    if (!Digit(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && Digit(text[end])) ++end;
    chain.emplace_back(i, end);
    size_t next = end;
    while (next < text.size() && Joins(text[next])) ++next;
    if (next == end || next == text.size() || !Digit(text[next])) {
      check();
      chain.clear();
    }
    i = next > end && next < text.size() && Digit(text[next]) ? next : end;
  }
  return at;
}

struct Watch {
  std::vector<std::string> literals;
  std::vector<std::regex> patterns;
};

struct Finding {
  std::string file;
  size_t line;
  std::string kind;
};

size_t LineOf(const std::string& text, size_t offset) {
  return size_t(std::count(text.begin(), text.begin() + long(offset), '\n')) + 1;
}

void Scan(const fs::path& file, const std::unordered_set<std::string>& keyWindows, const Watch& watch,
          std::vector<Finding>& out) {
  const std::string text = ReadAll(file);
  auto found = [&](size_t offset, const std::string& kind) { out.push_back({file.string(), LineOf(text, offset), kind}); };

  for (size_t i = 0; i + kKeyWindow <= text.size(); ++i)
    if (keyWindows.count(text.substr(i, kKeyWindow))) {
      found(i, "cipher key constant");
      break;
    }
  for (const std::string& secret : watch.literals)
    if (size_t at = text.find(secret); at != std::string::npos) found(at, "watched password");
  for (const std::regex& pattern : watch.patterns) {
    std::smatch m;
    if (std::regex_search(text, m, pattern)) found(size_t(m.position(0)), "watched password pattern");
  }
  static const std::regex connection("(Password|PWD)\\s*=([^;\"'\\s*][^;\"'\\s]*)", std::regex::icase);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), connection); it != std::sregex_iterator(); ++it)
    found(size_t(it->position(0)), "password in a connection text");
  for (size_t at : CardNumbers(text)) found(at, "full card number");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3 || !fs::is_directory(argv[1]) || !fs::is_regular_file(argv[2])) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Watch watch;
  std::istringstream list(ReadAll(argv[2]));
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("re:", 0) == 0)
      watch.patterns.emplace_back(line.substr(3));
    else
      watch.literals.push_back(line);
  }

  std::vector<fs::path> scanned;
  std::unordered_set<std::string> keyWindows;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(argv[1], fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    const fs::path& p = it->path();
    if (IsKeyFile(p)) {
      std::string key = ReadAll(p);
      while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
      for (size_t i = 0; i + kKeyWindow <= key.size(); ++i) keyWindows.insert(key.substr(i, kKeyWindow));
    } else if (IsScanned(p.filename().string())) {
      scanned.push_back(p);
    }
  }

  std::vector<Finding> findings;
  for (const fs::path& p : scanned) Scan(p, keyWindows, watch, findings);
  for (const Finding& f : findings) std::printf("%s:%zu: %s\n", f.file.c_str(), f.line, f.kind.c_str());
  std::printf("secrets: %zu files read, %zu key windows, %zu findings\n", scanned.size(), keyWindows.size(),
              findings.size());
  return findings.empty() && !scanned.empty() ? 0 : 1;
}
