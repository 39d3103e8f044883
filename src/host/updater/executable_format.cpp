/*
 * Decides whether downloaded bytes are a 64-bit ELF program that this build's machine could run,
 * reading the ELF identification and header straight from the bytes. why_not_runnable checks, in
 * order, the magic, class, byte order, version and header size. It then copies the header out to
 * test the machine, type, entry point and program header table bounds. It returns an empty string
 * when every check passes, otherwise the first failing reason. check_executable_format wraps that
 * reason in the user-facing error, which names the platform and says the program is left
 * unchanged.
 */
#include "host/updater/executable_format.hpp"

#include <elf.h>

#include <bit>
#include <cstring>

namespace tavrel::host {

namespace {

#if defined(__x86_64__)
// The running build's own architecture; a bundle's e_machine must equal it exactly.
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "the updater knows no ELF machine for this architecture"
#endif
static_assert(sizeof(void*) == 8, "the updater checks 64-bit programs only");
// The expected EI_DATA value is the host's own byte order, so a big-endian build would demand
// big-endian bundles.
constexpr unsigned char kByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// Only supplies a readable name for the error text; an unlisted machine gives an empty view, and
// the error then names no architecture.
std::string_view machine_name(Elf64_Half machine) {
  switch (machine) {
    case EM_X86_64:
      return "x86_64";
    case EM_AARCH64:
      return "aarch64";
    case EM_386:
      return "x86";
    case EM_ARM:
      return "arm";
    case EM_RISCV:
      return "riscv";
    case EM_PPC64:
      return "ppc64";
    case EM_S390:
      return "s390";
    default:
      return {};
  }
}

std::string why_not_runnable(std::string_view bytes) {
  // Checked before any indexed read: EI_NIDENT bytes cover every e_ident byte read below.
  if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
    return "ELF 形式の実行ファイルではありません";
  }
  if (static_cast<unsigned char>(bytes[EI_CLASS]) != ELFCLASS64) return "64 ビットのプログラムではありません";
  if (static_cast<unsigned char>(bytes[EI_DATA]) != kByteOrder) return "バイト順が異なります";
  // The full header size is required only after the ident checks, so a short file of the wrong
  // class is reported by its class rather than as a broken header.
  if (static_cast<unsigned char>(bytes[EI_VERSION]) != EV_CURRENT || bytes.size() < sizeof(Elf64_Ehdr)) {
    return "ELF ヘッダーが壊れています";
  }
  Elf64_Ehdr header;
  // Copying the header out avoids reading the struct through a pointer into the string that may
  // not be aligned for it.
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.e_machine != kMachine) {
    const auto name = machine_name(header.e_machine);
    return name.empty() ? "別のアーキテクチャ向けのプログラムです"
                        : "別のアーキテクチャ（" + std::string(name) + "）向けのプログラムです";
  }
  // Position-independent programs are ET_DYN, as shared libraries are; only
  // a program has an entry point.
  if ((header.e_type != ET_EXEC && header.e_type != ET_DYN) || header.e_entry == 0) {
    return "実行できるプログラムではありません";
  }
  // Computed in 64 bits from 16-bit fields: 2 entries of 56 bytes at offset 64 end at 176, which
  // must not pass the file's size. A huge e_phoff that could wrap the sum is caught by the
  // separate e_phoff check.
  const std::uint64_t table_end =
      static_cast<std::uint64_t>(header.e_phnum) * header.e_phentsize + header.e_phoff;
  if (header.e_phnum == 0 || header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff > bytes.size() ||
      table_end > bytes.size()) {
    return "ELF ヘッダーが壊れています";
  }
  return {};
}

}  // namespace

std::expected<void, std::string> check_executable_format(std::string_view bytes, std::string_view platform) {
  const std::string why = why_not_runnable(bytes);
  if (why.empty()) return {};
  return std::unexpected("更新ファイルはこの環境（" + std::string(platform) + "）で動くプログラムではないため、" +
                         "インストールしません（" + why + "）。プログラムは元のままです。");
}

}  // namespace tavrel::host
