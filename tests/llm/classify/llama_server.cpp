/*
 * Starts a real llama-server for the integration tests and waits until it answers. start() has a
 * helper process write the tiny model, then picks a free port and a random key, launches the
 * server and polls /health for up to 60 seconds. The caller receives a server that has already
 * replied with 200, or nullptr if the model writer failed, the server exited or time ran out. The
 * two find functions read environment variables and return nothing when there is no program to
 * use.
 */
#include "llama_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

namespace norvik::classify::test {
namespace {

namespace fs = std::filesystem;

// The port in addr stays 0, which makes the kernel choose a free one on bind. getsockname() reads
// the choice back, and the socket is closed so that the server can take the port.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string random_key() {
    std::random_device rd;
    // Four 32-bit values, zero-padded to 8 hex digits, give a key of 32 characters at all times.
    return fmt::format("{:08x}{:08x}{:08x}{:08x}", rd(), rd(), rd(), rd());
}

// One probe with a HEAD request, limited to 2 seconds so that a stuck server can't use up the
// whole wait in start(). A refused connection leaves the status at 0 and counts as not ready. The
// request carries no key, so it relies on /health answering without one.
bool healthy(const std::string& base_url) {
    CURL* curl = curl_easy_init();
    const std::string url = base_url + "/health";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2000L);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status == 200;
}

}  // namespace

std::optional<fs::path> LlamaServer::find_binary() {
    // An empty variable counts as unset. The path is returned without checking that it exists,
    // unlike the two other lookups, so a wrong value shows up when the program is started.
    if (const char* env = std::getenv("NORVIK_LLAMA_SERVER"); env && *env) return fs::path(env);
    if (const char* source = std::getenv("NORVIK_SOURCE_DIR"); source && *source) {
        const fs::path candidate = fs::path(source) / "binaries" / "llama-server";
        if (fs::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> LlamaServer::find_model_maker() {
    if (const char* env = std::getenv("NORVIK_MAKE_TINY_MODEL"); env && *env && fs::exists(env)) return fs::path(env);
    return std::nullopt;
}

// One thread: the tiny model gains nothing from more, and the server's spinning
// thread pool slows to a crawl on a machine busy with other work.
std::unique_ptr<LlamaServer> LlamaServer::start(const fs::path& binary, const fs::path& maker, const fs::path& dir,
                                                std::uint32_t context) {
    const fs::path model = dir / "tiny.gguf";
    {
        norvik::test::ChildProcess writer({maker.string(), model.string()});
        // Anything but exit status 0 within 30 seconds ends the start, as there would be no model
        // to load.
        if (writer.wait(std::chrono::seconds(30)) != 0) return nullptr;
    }
    auto server = std::unique_ptr<LlamaServer>(new LlamaServer());
    const int port = free_port();
    server->key_ = random_key();
    server->context_ = context;
    server->base_url_ = fmt::format("http://127.0.0.1:{}", port);
    // The key travels in the environment and not among the arguments, where a process listing
    // would show it. The same key_ is what clients must present.
    server->process_ = std::make_unique<norvik::test::ChildProcess>(
        std::vector<std::string>{binary.string(), "-m", model.string(), "--host", "127.0.0.1", "--port", std::to_string(port),
                                 "-c", std::to_string(context), "-np", "1", "-t", "1", "-tb", "1", "--jinja", "--no-webui", "--offline", "-ngl", "0",
                                 "--device", "none", "--log-disable"},
        std::map<std::string, std::optional<std::string>>{{"LLAMA_API_KEY", server->key_}});
    // A steady clock keeps the limit at 60 seconds even if the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (healthy(server->base_url_)) return server;
        // The wait doubles as the 100 ms pause between two probes, and an early exit is noticed
        // without waiting for the deadline.
        if (server->process_->wait(std::chrono::milliseconds(100))) return nullptr;  // it exited
    }
    return nullptr;
}

}  // namespace norvik::classify::test
