// tavrelorrin-command-server: a test-only stand-in for the window, used by the
// browser tests. It serves the embedded front end over HTTP with the same
// content security policy header as the window's own scheme, and answers
//   POST /__command/NAME   (body: the JSON argument object)
// with {"ok", "value"} from the real command dispatcher, one call at a time.
// It listens on 127.0.0.1 at a port the system picks, prints
// "listening on http://127.0.0.1:PORT", and ends after --seconds (default 120).
// It is never part of the shipped program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "app/dispatcher.hpp"
#include "host/app_config.hpp"
#include "host/asset_table.hpp"

namespace {

using namespace tavrel;

struct Request {
  std::string method;
  std::string path;
  std::string body;
};

bool read_request(int fd, Request& out) {
  std::string data;
  char buffer[65536];
  std::size_t header_end = std::string::npos;
  std::size_t content_length = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    if (header_end == std::string::npos) {
      header_end = data.find("\r\n\r\n");
      if (header_end == std::string::npos) continue;
      std::string head = data.substr(0, header_end);
      auto sp1 = head.find(' ');
      auto sp2 = head.find(' ', sp1 + 1);
      if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
      out.method = head.substr(0, sp1);
      out.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
      for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
        at += 2;
        if (strncasecmp(head.c_str() + at, "content-length:", 15) == 0) {
          content_length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
        }
      }
    }
    if (data.size() >= header_end + 4 + content_length) {
      out.body = data.substr(header_end + 4, content_length);
      return true;
    }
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
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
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

void handle(int fd, const std::string& policy) {
  Request request;
  if (!read_request(fd, request)) return;
  constexpr std::string_view kCommand = "/__command/";
  if (request.method == "POST" && request.path.starts_with(kCommand)) {
    std::string name = percent_decode(std::string_view(request.path).substr(kCommand.size()));
    auto args = parse_json(request.body.empty() ? "null" : request.body);
    CommandAnswer answer = args ? dispatch_command(name, CommandPayload::of(std::move(*args)))
                                : dispatch_command(name, CommandPayload::raw_bytes());
    respond(fd, 200, "application/json",
            std::string("{\"ok\":") + (answer.ok ? "true" : "false") + ",\"value\":" + answer.json + "}", policy);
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

int main(int argc, char** argv) {
  int seconds = 120;
  if (argc == 3 && std::string(argv[1]) == "--seconds") seconds = std::atoi(argv[2]);
  auto config = host::builtin_app_config();
  if (!config) {
    std::cerr << "tavrelorrin-command-server: " << config.error() << "\n";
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
  std::cout << "listening on http://127.0.0.1:" << ntohs(address.sin_port) << std::endl;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{server, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    int client = ::accept(server, nullptr, nullptr);
    if (client < 0) continue;
    handle(client, policy);
    ::close(client);
  }
  ::close(server);
  return 0;
}
