/*
 * Measures the processor time used by the processes descended from this one whose name begins with
 * a given prefix. One pass over /proc takes a stat line from each process, the parent links among
 * those lines then give the family tree, and the ticks of the chosen members become nanoseconds.
 * It is a snapshot put together from separate reads, so processes may start or end while it is
 * taken.
 */
#include "platform/process_cpu.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii_text.h"
#include "platform/durable_file.h"

namespace norvik::platform {
namespace {

// A stat line is one short line; a bound all the same.
constexpr std::size_t kStatLimit = 4096;

struct StatLine {
    int pid = 0;
    int parent = 0;
    std::string name;
    std::uint64_t ticks = 0;  // user and system
};

std::optional<std::uint64_t> stat_number(std::string_view word) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
    if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
    return n;
}

// "pid (name) state ppid ... utime stime ...": the name may hold anything,
// spaces and brackets too, so the fields after it are counted from its last
// closing bracket.
std::optional<StatLine> read_stat(int pid) {
    // No text, for instance because the process ended after it was listed, gives no entry, and the
    // caller goes on with the next one.
    const auto text = read_whole_file("/proc/" + std::to_string(pid) + "/stat", kStatLimit);
    if (!text) return std::nullopt;
    const std::size_t open = text->find('('), close = text->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::vector<std::string_view> fields;  // from the state on: field 3 of the line is fields[0]
    const std::string_view rest = std::string_view(*text).substr(close + 1);
    for (std::size_t at = rest.find_first_not_of(kAsciiSpace); at != std::string_view::npos;
         at = rest.find_first_not_of(kAsciiSpace, at)) {
        const std::size_t end = std::min(rest.find_first_of(kAsciiSpace, at), rest.size());
        fields.push_back(rest.substr(at, end - at));
        at = end;
    }
    // Field numbers count from 1 and fields[0] is field 3, so the parent is fields[1] and the
    // times are fields[11] and fields[12]; at least 13 words are needed.
    constexpr std::size_t kParent = 4 - 3, kUser = 14 - 3, kSystem = 15 - 3;
    if (fields.size() <= kSystem) return std::nullopt;
    const auto parent = stat_number(fields[kParent]);
    const auto user = stat_number(fields[kUser]);
    const auto system = stat_number(fields[kSystem]);
    if (!parent || !user || !system) return std::nullopt;
    return StatLine{pid, static_cast<int>(*parent), text->substr(open + 1, close - open - 1), *user + *system};
}

}  // namespace

std::map<int, std::chrono::nanoseconds> descendant_cpu_times(std::string_view name_prefix) {
    std::vector<StatLine> all;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int pid = 0;
        const auto [stop, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // /proc also holds names such as "self" or "meminfo": only a name that is a positive
        // number to its last character is a process.
        if (bad != std::errc{} || stop != name.data() + name.size() || pid <= 0) continue;
        if (auto line = read_stat(pid)) all.push_back(std::move(*line));
    }
    // Descendants by rounds: a process's children, then theirs.
    std::vector<int> family{static_cast<int>(::getpid())};
    // Marks the lines already in the family, so none is added twice and the rounds come to an end.
    std::vector<char> taken(all.size(), 0);
    // A child may be listed before its parent, so passes repeat until one adds nobody. This
    // process only seeds the family: its own time is not in the result.
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (taken[i] || std::find(family.begin(), family.end(), all[i].parent) == family.end()) continue;
            taken[i] = 1;
            family.push_back(all[i].pid);
            grew = true;
        }
    }
    const long per_second = ::sysconf(_SC_CLK_TCK);
    std::map<int, std::chrono::nanoseconds> times;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The prefix filters only here, after the tree is complete, so a matching process is found
        // even below a parent with another name.
        if (!taken[i] || !all[i].name.starts_with(name_prefix) || per_second <= 0) continue;
        // Multiplying before dividing keeps the fraction: 250 ticks at 100 per second give 2.5
        // seconds.
        times[all[i].pid] = std::chrono::nanoseconds(all[i].ticks * 1'000'000'000ULL / static_cast<std::uint64_t>(per_second));
    }
    return times;
}

}  // namespace norvik::platform
