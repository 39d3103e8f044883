// tavrelorrin-command-server: a test-only stand-in for the window, used by the
// browser tests. It serves the embedded front end over HTTP with the same
// content security policy header as the window's own scheme, and answers
//   POST /__command/NAME   (body: the JSON argument object)
// with {"ok", "value"} from the real command dispatcher, one call at a time.
// It listens on 127.0.0.1 at a port the system picks, prints
// "listening on http://127.0.0.1:PORT token TOKEN", and ends after --seconds
// (default 120). It is never part of the shipped program.
//
// Other pages in a browser on the same machine must not reach the dispatcher:
// every request must name the server itself as Host (no DNS rebinding), a
// request that carries an Origin must come from the server's own origin, and
// a command must carry the run's token in the X-Tavrel-Token header. The token
// is random per run unless --token gives one.
#include <arpa/inet.h>
#include <sys/random.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "host/app_config.hpp"
#include "host/asset_table.hpp"
#include "platform/json_arguments.hpp"

namespace {

using namespace tavrel;

struct Request {
  std::string method;
  std::string path;
  std::string body;
  std::string host;
  std::optional<std::string> origin;
  std::string token;
  std::size_t content_length = 0;
};

// The value of a header line that starts at `at`, when it has that name.
std::optional<std::string> header_value(const std::string& head, std::size_t at, std::string_view name) {
  if (head.size() < at + name.size() + 1 || strncasecmp(head.c_str() + at, name.data(), name.size()) != 0 ||
      head[at + name.size()] != ':') {
    return std::nullopt;
  }
  std::size_t begin = at + name.size() + 1;
  std::size_t end = head.find("\r\n", begin);
  if (end == std::string::npos) end = head.size();
  while (begin < end && (head[begin] == ' ' || head[begin] == '\t')) ++begin;
  while (end > begin && (head[end - 1] == ' ' || head[end - 1] == '\t')) --end;
  return head.substr(begin, end - begin);
}

enum class Received { whole, too_large, broken };

constexpr std::size_t kMaxHead = 64 * 1024;

// The head, and the body unless it is larger than any command's arguments:
// such a body is left unread.
Received read_request(int fd, Request& out) {
  std::string data;
  char buffer[65536];
  std::size_t header_end = std::string::npos;
  std::size_t content_length = 0;
  auto receive = [fd](char* into, std::size_t size) -> ssize_t {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return -1;
    return ::recv(fd, into, size, 0);
  };
  while (header_end == std::string::npos) {
    ssize_t n = receive(buffer, sizeof buffer);
    if (n <= 0) return Received::broken;
    data.append(buffer, static_cast<std::size_t>(n));
    header_end = data.find("\r\n\r\n");
    // A head never ends: not a request of ours, and no reason to keep it.
    if (header_end == std::string::npos && data.size() > kMaxHead) return Received::broken;
  }
  std::string head = data.substr(0, header_end);
  auto sp1 = head.find(' ');
  auto sp2 = head.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return Received::broken;
  out.method = head.substr(0, sp1);
  out.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
    at += 2;
    if (auto value = header_value(head, at, "content-length")) {
      content_length = std::strtoul(value->c_str(), nullptr, 10);
    } else if (auto value = header_value(head, at, "host")) {
      out.host = *value;
    } else if (auto value = header_value(head, at, "origin")) {
      out.origin = *value;
    } else if (auto value = header_value(head, at, "x-tavrel-token")) {
      out.token = *value;
    }
  }
  out.content_length = content_length;
  if (!check_command_arguments_size(content_length)) return Received::too_large;
  // The body straight into its string: a large one is neither grown step by
  // step nor copied again.
  const std::size_t early = std::min(data.size() - (header_end + 4), content_length);
  bool complete = true;
  // The count handed to the callback is not used: g++ 12's library hands it
  // the new capacity, which can be more than was asked for.
  out.body.resize_and_overwrite(content_length, [&](char* body, std::size_t) {
    std::memcpy(body, data.data() + header_end + 4, early);
    std::size_t have = early;
    while (have < content_length) {
      ssize_t n = receive(body + have, content_length - have);
      if (n <= 0) {
        complete = false;
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    return have;
  });
  return complete ? Received::whole : Received::broken;
}

// What is left of a body not read is taken and dropped, a buffer at a time,
// after the answer: a client still sending it would otherwise see the
// connection reset before it reads the answer.
void drop_rest(int fd) {
  ::shutdown(fd, SHUT_WR);
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0 || ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

void send_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void respond(int fd, int status, std::string_view type, const std::string& body, const std::string& policy) {
  std::string_view reason = status == 200 ? " OK" : status == 403 ? " Forbidden" : " Not Found";
  std::string head = "HTTP/1.1 " + std::to_string(status) + std::string(reason) +
                     "\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nContent-Security-Policy: " + policy +
                     "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  send_all(fd, head + body);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Compares without an early exit, so the time taken tells nothing of the token.
bool same_token(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

struct Guard {
  std::string host;    // "127.0.0.1:PORT"
  std::string origin;  // "http://127.0.0.1:PORT"
  std::string token;
};

// A command's answer when its arguments are refused unread: the refusal as
// the dispatcher's own words, a JSON string.
std::string refused_answer(const Error& refusal) {
  JsonWriter w;
  w.string(refusal.message);
  return "{\"ok\":false,\"value\":" + w.take() + "}";
}

void handle(int fd, const std::string& policy, const Guard& guard) {
  Request request;
  const Received received = read_request(fd, request);
  if (received == Received::broken) return;
  if (request.host != guard.host || (request.origin && *request.origin != guard.origin)) {
    respond(fd, 403, "text/plain", "forbidden", policy);
    return;
  }
  constexpr std::string_view kCommand = "/__command/";
  if (request.method == "POST" && request.path.starts_with(kCommand)) {
    if (!same_token(request.token, guard.token)) {
      respond(fd, 403, "text/plain", "forbidden", policy);
      return;
    }
    if (received == Received::too_large) {
      respond(fd, 200, "application/json", refused_answer(check_command_arguments_size(request.content_length).error()), policy);
      drop_rest(fd);
      return;
    }
    std::string name = percent_decode(std::string_view(request.path).substr(kCommand.size()));
    auto args = parse_command_arguments(request.body.empty() ? "null" : request.body);
    if (!args && command_arguments_refused(args.error())) {
      respond(fd, 200, "application/json", refused_answer(args.error()), policy);
      return;
    }
    CommandAnswer answer = args ? dispatch_command(name, CommandPayload::of(std::move(*args)))
                                : dispatch_command(name, CommandPayload::raw_bytes());
    respond(fd, 200, "application/json",
            std::string("{\"ok\":") + (answer.ok ? "true" : "false") + ",\"value\":" + answer.json + "}", policy);
    return;
  }
  if (received == Received::too_large) {
    respond(fd, 404, "text/plain", "not found", policy);
    drop_rest(fd);
    return;
  }
  if (request.method == "GET") {
    if (auto asset = host::find_asset(request.path)) {
      respond(fd, 200, asset->mime_type, asset->bytes, policy);
      return;
    }
  }
  respond(fd, 404, "text/plain", "not found", policy);
}

}  // namespace

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) {
      std::perror("tavrelorrin-command-server: getrandom");
      std::exit(1);
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

int main(int argc, char** argv) {
  int seconds = 120;
  std::string token;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--seconds") {
      seconds = std::atoi(argv[i + 1]);
    } else if (option == "--token") {
      token = argv[i + 1];
    } else {
      std::cerr << "usage: tavrelorrin-command-server [--seconds N] [--token TOKEN]\n";
      return 2;
    }
  }
  if (token.empty()) token = random_token();
  auto config = host::builtin_app_config();
  if (!config) {
    std::cerr << "tavrelorrin-command-server: " << config.error().message << "\n";
    return 1;
  }
  const std::string policy = host::csp_text(*config);

  int server = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 16) != 0 ||
      ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("tavrelorrin-command-server");
    return 1;
  }
  const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const Guard guard{host, "http://" + host, token};
  std::cout << "listening on http://" << host << " token " << token << std::endl;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{server, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    int client = ::accept(server, nullptr, nullptr);
    if (client < 0) continue;
    handle(client, policy, guard);
    ::close(client);
  }
  ::close(server);
  return 0;
}
