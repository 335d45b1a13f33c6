// A stand-in for llama-server that is loading its model, then ready: the test
// of the loading allowance needs a server that answers within the base bound
// however busy the machine is, so this one is a compiled program that starts
// in milliseconds rather than an interpreter that first reads its library.
//
// It takes llama-server's command line (only --port matters). Every GET
// answers as /health: 503 "Loading model" until the monotonic clock reads
// FAKE_LLAMA_LOADING_UNTIL (seconds) or, without it, for
// FAKE_LLAMA_LOADING_SECS seconds after start; 200 after that. Every POST
// answers as a completion with "{}" for content.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double loading_until(double started) {
    if (const char* until = std::getenv("FAKE_LLAMA_LOADING_UNTIL")) return std::strtod(until, nullptr);
    const char* secs = std::getenv("FAKE_LLAMA_LOADING_SECS");
    return started + (secs ? std::strtod(secs, nullptr) : 0.0);
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void answer(int fd, int code, std::string_view reason, std::string_view body) {
    std::string reply = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n";
    reply += body;
    send_all(fd, reply);
}

std::size_t content_length(std::string_view head) {
    constexpr std::string_view name = "content-length:";
    std::string lower(head);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const auto at = lower.find(name);
    return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + name.size(), nullptr, 10);
}

bool read_more(int fd, std::string& buffer) {
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) buffer.append(chunk, static_cast<std::size_t>(n));
    return n > 0;
}

// Reads one request from the connection and answers it; false once the
// client has closed.
bool answer_next(int fd, std::string& buffer, double until) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!read_more(fd, buffer)) return false;
    const std::string head = buffer.substr(0, end);
    const std::size_t request_size = end + 4 + content_length(head);
    while (buffer.size() < request_size)
        if (!read_more(fd, buffer)) return false;
    buffer.erase(0, request_size);
    if (!head.starts_with("GET "))
        answer(fd, 200, "OK", R"({"choices":[{"finish_reason":"stop","message":{"content":"{}"}}]})");
    else if (monotonic_seconds() < until)
        answer(fd, 503, "Service Unavailable",
               R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})");
    else
        answer(fd, 200, "OK", R"({"status":"ok"})");
    return true;
}

// One connection, request after request (the client may keep it alive).
void serve(int fd, double until) {
    std::string buffer;
    while (answer_next(fd, buffer, until)) {
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const double started = monotonic_seconds();
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--port") port = std::atoi(argv[i + 1]);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port <= 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0) {
        std::fprintf(stderr, "loading stand-in: cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("loading stand-in on port %d\n", port);
    std::fflush(stdout);
    const double until = loading_until(started);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) std::thread(serve, fd, until).detach();
    }
}
