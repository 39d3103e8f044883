#include "platform/memory_tuning.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavrel {

namespace {

constexpr std::string_view kTuningVariable = "TAVREL_MALLOC_TUNING";
constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";
constexpr std::string_view kHugePages = "glibc.malloc.hugetlb=1";

// The value of NAME in an environment block, or nothing.
const char* find_variable(char** envp, std::string_view name) {
  for (char** entry = envp; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      return *entry + name.size() + 1;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> tuned_environment(char** envp) {
  std::vector<std::string> out;
  std::string tunables = std::string(kTunablesVariable) + "=" + std::string(kHugePages);
  for (char** entry = envp; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with(std::string(kTunablesVariable) + "=")) {
      const auto existing = text.substr(kTunablesVariable.size() + 1);
      if (!existing.empty()) tunables += ":" + std::string(existing);
      continue;
    }
    if (text.starts_with(std::string(kTuningVariable) + "=")) continue;
    out.emplace_back(text);
  }
  out.push_back(std::move(tunables));
  out.push_back(std::string(kTuningVariable) + "=done");
  return out;
}

std::optional<std::string> tunables_before_tuning(std::string_view tuned) {
  if (tuned == kHugePages) return std::nullopt;
  const std::string prefix = std::string(kHugePages) + ":";
  if (tuned.starts_with(prefix)) return std::string(tuned.substr(prefix.size()));
  return std::string(tuned);
}

namespace {

#if defined(__linux__) && defined(__GLIBC__)
// The allocator acts on the setting only where the kernel gives huge pages to
// the memory that asks for them ("madvise"); where it gives them to all
// memory or to none, a relaunch would change nothing.
bool huge_pages_on_request() {
  const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  return n > 0 && std::string_view(text, static_cast<std::size_t>(n)).find("[madvise]") != std::string_view::npos;
}
#endif

void relaunch(char** argv, char** envp) {
#if defined(__linux__) && defined(__GLIBC__)
  if (argv == nullptr || argv[0] == nullptr) return;
  // "done" marks the relaunched process; "off" keeps the default allocator.
  if (find_variable(envp, kTuningVariable)) return;
  if (!huge_pages_on_request()) return;
  auto environment = tuned_environment(envp);
  std::vector<char*> pointers;
  pointers.reserve(environment.size() + 1);
  for (auto& entry : environment) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  ::execve("/proc/self/exe", argv, pointers.data());
  // Still here: the program goes on as it is, untuned.
#else
  (void)argv;
  (void)envp;
#endif
}

}  // namespace

void relaunch_before_initialisers(int, char** argv, char** envp) { relaunch(argv, envp); }

void relaunch_with_memory_tuning(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  const char* state = std::getenv(std::string(kTuningVariable).c_str());
  if (state && std::string_view(state) == "done") {
    // The allocator read its settings at start; what this process starts
    // (WebKit's processes, a restart after an update) starts as it would
    // without us and, if it is this program, tunes itself.
    const std::string name(kTunablesVariable);
    if (const char* tunables = std::getenv(name.c_str())) {
      if (auto before = tunables_before_tuning(tunables)) {
        ::setenv(name.c_str(), before->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::unsetenv(std::string(kTuningVariable).c_str());
    return;
  }
  relaunch(argv, environ);
#else
  (void)argv;
#endif
}

}  // namespace tavrel
