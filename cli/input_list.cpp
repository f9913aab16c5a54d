#include "input_list.h"

#include "input_kinds.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "option_table.h"

namespace gifconv {
namespace fs = std::filesystem;

bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Compare by value: skip leading zeros, then length, then digits.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      // Equal values: fewer leading zeros first, so the order is total.
      if (ei - i != ej - j) return ei - i < ej - j;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

fs::path PathFromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string QuotedPath(const fs::path& path) {
  // Appended piece by piece rather than with operator+ on a literal and a
  // temporary string.
  std::string quoted(1, '\'');
  quoted += Utf8Of(path);
  quoted += '\'';
  return quoted;
}

bool IsVideoExtension(const std::string& e) {
  return std::find(std::begin(table::kVideoExtensions), std::end(table::kVideoExtensions), e) !=
         std::end(table::kVideoExtensions);
}

std::string LibraryExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

namespace {

bool Readable(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return in.good();
}

}  // namespace

InputList ExpandInputs(const std::vector<std::string>& args) {
  InputList list;
  for (const std::string& arg : args) {
    const fs::path p = PathFromUtf8(arg);
    std::error_code ec;
    const auto status = fs::status(p, ec);
    if (ec || !fs::exists(status)) {
      list.error = "input '" + arg + "' does not exist";
      return list;
    }
    if (fs::is_directory(status)) {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(p, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = Utf8Of(entry.path().filename());
        // Any case, and the other names of the formats: a camera's folder.
        if (KindOf(entry.path().filename()) == InputKind::Image) names.push_back(name);
      }
      if (ec) {
        list.error = "cannot read folder '" + arg + "'";
        return list;
      }
      if (names.empty()) {
        list.error = "folder '" + arg + "' holds no images (" + KnownExtensions(InputKind::Image) + " in any case)";
        return list;
      }
      std::sort(names.begin(), names.end(), NaturalLess);
      for (const auto& n : names) list.files.push_back(p / PathFromUtf8(n));
      continue;
    }
    // A FIFO, device or socket is never opened: reading one could block
    // forever or consume what is not ours.
    if (!fs::is_regular_file(status)) {
      list.error = "input '" + arg + "' is not a regular file";
      return list;
    }
    if (!Readable(p)) {
      list.error = "input '" + arg + "' cannot be read";
      return list;
    }
    list.files.push_back(p);
  }
  return list;
}

}  // namespace gifconv
