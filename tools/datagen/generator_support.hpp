// Small helpers of the data generator: a seeded random source that gives the
// same numbers everywhere, text formatting and full-width digits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavrel::datagen {

// A small stand-in for std::format (not in this compiler's library): "{}" and
// "{:0N}" (zero-padded to N) placeholders.
inline std::string to_text(std::string_view v) { return std::string(v); }
inline std::string to_text(const std::string& v) { return v; }
inline std::string to_text(const char* v) { return v; }
inline std::string to_text(char v) { return std::string(1, v); }
template <class T>
  requires std::is_integral_v<T>
std::string to_text(T v) { return std::to_string(v); }

template <class... A>
std::string fmt(std::string_view pattern, const A&... args) {
  const std::array<std::string, sizeof...(A)> texts{to_text(args)...};
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') {
      out += pattern[i];
      continue;
    }
    const std::size_t close = pattern.find('}', i);
    std::size_t width = 0;
    if (pattern.substr(i, 3) == "{:0") width = std::stoul(std::string(pattern.substr(i + 3, close - i - 3)));
    const std::string& text = texts.at(next++);
    if (text.size() < width) out.append(width - text.size(), '0');
    out += text;
    i = close;
  }
  return out;
}

// SplitMix64: fixed output on every platform (the standard distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
  int between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo + 1))); }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) { return items[below(N)]; }

 private:
  std::uint64_t state_;
};

inline std::string full_width_digits(std::string_view ascii) {
  static constexpr std::array<std::string_view, 10> kDigits{"０", "１", "２", "３", "４",
                                                           "５", "６", "７", "８", "９"};
  std::string out;
  for (char c : ascii) {
    if (c >= '0' && c <= '9') out += kDigits[c - '0'];
    else if (c == '.') out += "．";
    else out += c;
  }
  return out;
}

}  // namespace tavrel::datagen
