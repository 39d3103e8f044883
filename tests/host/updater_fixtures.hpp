// What the updater's tests need around them, all made during the test and
// kept on 127.0.0.1: a certificate authority and server certificates (made
// with the openssl tool), minisign key pairs and signatures (made with the
// minisign tool), an HTTPS server that answers set paths, and a server that
// takes connections but never answers; and ELF images of any machine.
#pragma once

#include <arpa/inet.h>
#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::testing::updater {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The ELF machine of this build, and one of another platform.
#if defined(__x86_64__)
inline constexpr Elf64_Half kThisMachine = EM_X86_64;
inline constexpr Elf64_Half kOtherMachine = EM_AARCH64;
inline constexpr const char* kOtherPlatform = "linux-aarch64";
#else
inline constexpr Elf64_Half kThisMachine = EM_AARCH64;
inline constexpr Elf64_Half kOtherMachine = EM_X86_64;
inline constexpr const char* kOtherPlatform = "linux-x86_64";
#endif

// The first bytes of a program: an ELF header and one program header, then
// `rest`. By default a position-independent program of this machine.
struct ElfShape {
  unsigned char elf_class = ELFCLASS64;
  unsigned char byte_order = ELFDATA2LSB;
  Elf64_Half type = ET_DYN;
  Elf64_Half machine = kThisMachine;
  Elf64_Addr entry = 0x1040;
};
inline std::string elf_image(const ElfShape& shape, std::string_view rest = {}) {
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = shape.elf_class;
  header.e_ident[EI_DATA] = shape.byte_order;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = shape.type;
  header.e_machine = shape.machine;
  header.e_version = EV_CURRENT;
  header.e_entry = shape.entry;
  header.e_phoff = sizeof(Elf64_Ehdr);
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = 1;
  Elf64_Phdr load{};
  load.p_type = PT_LOAD;
  load.p_flags = PF_R | PF_X;
  std::string image(reinterpret_cast<const char*>(&header), sizeof header);
  image.append(reinterpret_cast<const char*>(&load), sizeof load);
  return image.append(rest);
}

struct SpawnOptions {
  fs::path output;         // stdout and stderr go here; /dev/null when empty
  bool as_nobody = false;  // run with user and group 65534
  // Files may grow to this many bytes; a write past it ends the program
  // (SIGXFSZ), as a kill half-way through a write would.
  std::optional<rlim_t> file_size_limit = std::nullopt;
};

// Runs a program (no shell) and answers its exit status, -1 when it did not
// exit normally.
inline int spawn(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options = {}) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string output = options.output.empty() ? "/dev/null" : options.output.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    if (options.as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(126);
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A certificate authority and a server certificate for 127.0.0.1 signed by it.
struct TestPki {
  fs::path ca;
  fs::path server_cert;
  fs::path server_key;
};

inline TestPki make_test_pki(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  TestPki pki{dir / (name + "-ca.pem"), dir / (name + "-server.pem"), dir / (name + "-server.key")};
  const std::string ca_key = (dir / (name + "-ca.key")).string();
  const std::string csr = (dir / (name + "-server.csr")).string();
  const std::string ext = (dir / (name + "-server.ext")).string();
  write_bytes(ext,
              "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
              "extendedKeyUsage=serverAuth\n");
  const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  int rc = spawn("openssl", with(with({"req", "-x509"}, ec),
                                 {"-keyout", ca_key, "-out", pki.ca.string(), "-days", "2", "-subj",
                                  "/CN=TavrelOrrin test CA " + name, "-addext", "basicConstraints=critical,CA:TRUE",
                                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
  rc |= spawn("openssl",
              with(with({"req"}, ec), {"-keyout", pki.server_key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"}));
  rc |= spawn("openssl", {"x509", "-req", "-in", csr, "-CA", pki.ca.string(), "-CAkey", ca_key, "-set_serial", "2",
                          "-days", "2", "-extfile", ext, "-out", pki.server_cert.string()});
  if (rc != 0) return {};
  return pki;
}

// A minisign key pair without a password.
struct TestKey {
  fs::path public_key;
  fs::path secret_key;
};

inline std::optional<TestKey> make_minisign_key(const fs::path& dir, const std::string& name) {
  TestKey key{dir / (name + ".pub"), dir / (name + ".key")};
  if (spawn("minisign", {"-G", "-W", "-f", "-p", key.public_key.string(), "-s", key.secret_key.string()}) != 0) {
    return std::nullopt;
  }
  return key;
}

// The signature-file text of `file` with the trusted comment.
inline std::string minisign_sign(const TestKey& key, const fs::path& file, const std::string& trusted_comment,
                                 bool legacy = false) {
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> args{"-S",         "-s", key.secret_key.string(), "-m", file.string(), "-x",
                                sig.string(), "-t", trusted_comment};
  if (legacy) args.insert(args.begin() + 1, "-l");
  if (spawn("minisign", args) != 0) return {};
  return read_bytes(sig);
}

// Answers GET requests for set paths over TLS, one connection at a time.
class TestHttpsServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::string location;         // a Location header when not empty
    bool announce_length = true;  // else the body ends when the connection closes
    // Sends this many bytes of the body, then waits for release() (at most
    // 120 s) or for the client to hang up, so that a test can look at a
    // download half-way, or see a client end an answer it should not read on.
    std::optional<std::size_t> hold_after;
  };
  static Response body(std::string content, bool announce_length = true) {
    Response r;
    r.body = std::move(content);
    r.announce_length = announce_length;
    return r;
  }
  static Response redirect(int status, std::string location) {
    Response r;
    r.status = status;
    r.location = std::move(location);
    return r;
  }

  TestHttpsServer(const fs::path& cert, const fs::path& key) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that gives up must not end the test
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return;
    }
    listener_ = listen_on_loopback(&port_);
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  ~TestHttpsServer() {
    release();
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    SSL_CTX_free(ctx_);
  }

  bool ok() const { return listener_ >= 0; }
  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  void set(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
  }

  // Whether a held response has sent its first part and waits.
  bool holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  // How many held responses the client hung up on.
  int hung_up() {
    std::lock_guard lock(mutex_);
    return hung_up_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    release_.notify_all();
  }

  // A socket on 127.0.0.1 with a free port; connections wait in its queue.
  static int listen_on_loopback(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      timeval limit{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_free(ssl);
      ::close(fd);
      ERR_clear_error();
    }
  }

  void answer(SSL* ssl) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    auto start = request.find(' ');
    auto end = request.find(' ', start + 1);
    std::string path = start == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
    Response r = body("not found");
    r.status = 404;
    {
      std::lock_guard lock(mutex_);
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + (r.status == 200 ? " OK" : " Other") + "\r\n";
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    if (r.announce_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    std::string all = head + r.body;
    std::string_view rest = all;
    if (r.hold_after) {
      std::size_t first = head.size() + std::min(*r.hold_after, r.body.size());
      if (!send(ssl, rest.substr(0, first))) return;
      rest.remove_prefix(first);
      if (!hold(SSL_get_fd(ssl))) return;
    }
    if (send(ssl, rest)) SSL_shutdown(ssl);
  }

  // False when the client hung up first. A client reading an answer sends
  // nothing more, so anything readable is its hanging up.
  bool hold(int fd) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::unique_lock lock(mutex_);
    holding_ = true;
    bool client_left = false;
    while (!released_ && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN | POLLRDHUP, 0};
      if (::poll(&p, 1, 0) > 0) {
        client_left = true;
        break;
      }
      release_.wait_for(lock, std::chrono::milliseconds(20));
    }
    holding_ = false;
    if (client_left) ++hung_up_;
    return !client_left;
  }

  static bool send(SSL* ssl, std::string_view rest) {
    while (!rest.empty()) {
      int n = SSL_write(ssl, rest.data(), static_cast<int>(std::min<std::size_t>(rest.size(), 16384)));
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Response> routes_;
  std::condition_variable release_;
  bool holding_ = false;
  bool released_ = false;
  int hung_up_ = 0;
  std::thread thread_;
};

}  // namespace tavrel::testing::updater
