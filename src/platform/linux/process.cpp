#include "platform/process.h"

#include <unistd.h>

#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "platform/durable_file.h"

namespace norvik::platform {
namespace {

// The files under /proc are small; a bound all the same.
constexpr std::size_t kProcFileLimit = 64 * 1024;

std::optional<std::uint64_t> number_in(std::string_view text) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The words of `text` between blanks.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t at = text.find_first_not_of(kAsciiSpace); at != std::string_view::npos;
         at = text.find_first_not_of(kAsciiSpace, at)) {
        const std::size_t end = std::min(text.find_first_of(kAsciiSpace, at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// The words after `key` on the line of `text` that begins with it.
std::vector<std::string_view> line_words(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with(key)) return words_of(line.substr(key.size()));
        at = end + 1;
    }
    return {};
}

// The words would be views into a text that ends with the call.
std::vector<std::string_view> line_words(std::string&& text, std::string_view key) = delete;

// The process's start in clock ticks since the computer started: the 22nd
// field of its stat line, counted after its name, which may hold anything.
std::optional<std::uint64_t> start_ticks(std::string_view stat_line) {
    const auto name_end = stat_line.rfind(')');
    if (name_end == std::string_view::npos) return std::nullopt;
    const auto fields = words_of(stat_line.substr(name_end + 1));
    constexpr std::size_t kStartField = 22 - 3;  // the words after the name begin at the third field
    if (fields.size() <= kStartField) return std::nullopt;
    return number_in(fields[kStartField]);
}

// Both its real and its effective user are this program's.
bool runs_as_this_user(std::string_view status) {
    const auto ids = line_words(status, "Uid:");
    const std::uint64_t own = ::getuid();
    return ids.size() >= 2 && number_in(ids[0]) == own && number_in(ids[1]) == own;
}

std::string proc_text(const std::string& path) { return read_whole_file(path, kProcFileLimit).value_or(std::string()); }

}  // namespace

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    return path;
}

std::optional<ProcessFacts> process_facts(int pid) {
    if (pid <= 0) return std::nullopt;
    const std::string status = proc_text(fmt::format("/proc/{}/status", pid));
    const auto ticks = start_ticks(proc_text(fmt::format("/proc/{}/stat", pid)));
    if (status.empty() || !ticks) return std::nullopt;
    // The words are views into the text: it must outlive them.
    const std::string system_stat = proc_text("/proc/stat");
    const auto boot_words = line_words(system_stat, "btime");
    const auto booted = boot_words.empty() ? std::nullopt : number_in(boot_words[0]);
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    if (!booted || ticks_per_second <= 0) return std::nullopt;
    ProcessFacts facts;
    facts.this_user = runs_as_this_user(status);
    facts.started = std::chrono::system_clock::time_point(std::chrono::seconds(*booted)) +
                    std::chrono::milliseconds(*ticks * 1000 / static_cast<std::uint64_t>(ticks_per_second));
    const std::string boot_id(trim_ascii_space(proc_text("/proc/sys/kernel/random/boot_id")));
    facts.identity = boot_id + "/" + std::to_string(*ticks);
    return facts;
}

std::string host_name() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

}  // namespace norvik::platform
