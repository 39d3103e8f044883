// The bundle that the updater's tests release: a program of this machine
// that, started, writes its arguments one a line into the file named after
// itself with ".restarted", so that a test sees the restart into it. Never
// installed or shipped.

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  const std::string path = std::string(self, static_cast<std::size_t>(n)) + ".restarted";
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  return std::fclose(out) == 0 ? 0 : 1;
}
