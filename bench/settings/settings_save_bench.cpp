// A changed settings save (the page's command: checks, the commit under the
// save lock with config.json written atomically, the fresh view) beside the
// bare atomic write of the same config.json bytes. Each round runs both, in
// turn order swapped every round, so both see the same machine load. The
// save is timed where a page's call runs, on the command executor, from its
// start to its answer.
//
//   build/bench/settings/settings_save_bench [rounds] [folder]
//
// 400 rounds by default, at least 200; the files go to a fresh folder inside
// `folder` (default: the system's temporary folder). Besides the p50 and p99
// of each side it prints the median of the per-round ratios, which a shared
// disk's bursts of slow flushes disturb far less. A third side, the same
// write run on the blocking pool and awaited as the save awaits its job,
// shows what the pool's round trip alone adds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/language.h"
#include "core/runtime.h"
#include "platform/durable_file.h"
#include "settings/config_file.h"
#include "settings/config_writer.h"
#include "settings/page/settings_commands.h"

namespace {
using namespace norvik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

EditableSettings page_of(const Config& c) {
    EditableSettings v;
    v.destinations = c.organizer.destinations;
    v.move_files = c.organizer.move_files;
    v.watch = c.watch;
    v.reminders = c.reminders;
    v.pet = c.pet;
    v.personality = c.chat.personality;
    v.search = SearchEditable{{}, c.search.read_contents};
    v.focus = c.focus;
    v.sound = c.sound;
    v.pause = c.pause;
    v.shortcut = c.shortcut;
    v.language = c.ui.language;
    return v;
}

asio::awaitable<JsonAnswer> timed_save(SettingsContext& ctx, EditableSettings values, std::vector<double>& times) {
    const auto t0 = Clock::now();
    auto answer = co_await save_settings(ctx, std::move(values), false);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    co_return answer;
}

asio::awaitable<bool> timed_pool_write(Runtime& runtime, const fs::path& file, const std::string& bytes,
                                       std::vector<double>& times) {
    const auto t0 = Clock::now();
    const bool written =
        co_await runtime.run_blocking([&file, &bytes] { return platform::write_file_atomically(file, bytes).has_value(); });
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    co_return written;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(200, std::atoi(argv[1])) : 400;
    set_ui_language(Language::it);
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path dir = base / ("norvik-settings-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "config.json";
    const fs::path bare = dir / "bare.json";
    const fs::path pooled = dir / "pooled.json";
    if (!save_config(file, default_config())) return 1;

    Runtime runtime(1, 1);
    SettingsStore store(file, default_config());
    SettingsContext ctx(runtime, store);
    ctx.data_dir = dir;
    ctx.version = "0.1.0";
    ctx.neighbours = SettingsNeighbours{}.with_fallbacks();
    ctx.ocr_installed = [] { return std::vector<std::string>{"it", "en"}; };
    ctx.downloads_dir = [] { return std::optional<fs::path>{}; };
    ctx.system_language = [] { return Language::it; };
    ctx.is_directory = [](const fs::path& p) { return fs::is_directory(p); };
    ctx.on_network_mount = [](const fs::path&) { return false; };

    std::vector<double> ours, plain, pool;
    ours.reserve(static_cast<std::size_t>(rounds));
    plain.reserve(static_cast<std::size_t>(rounds));
    pool.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        EditableSettings v = page_of(store.current());
        v.pet.tricks = !v.pet.tricks;  // every save changes the file
        Config expected = store.current();
        expected.pet.tricks = v.pet.tricks;
        const std::string bytes = *serialize_config(expected);
        const auto run_ours = [&] {
            auto r = asio::co_spawn(runtime.executor(), timed_save(ctx, v, ours), asio::use_future).get();
            if (!r) {
                std::fprintf(stderr, "save failed: %s\n", r.error().c_str());
                std::exit(1);
            }
        };
        const auto run_plain = [&] {
            const auto t0 = Clock::now();
            if (!platform::write_file_atomically(bare, bytes)) std::exit(1);
            plain.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        };
        const auto run_pool = [&] {
            if (!asio::co_spawn(runtime.executor(), timed_pool_write(runtime, pooled, bytes, pool), asio::use_future)
                     .get()) {
                std::exit(1);
            }
        };
        // Each side goes first, second and third in turn.
        const std::function<void()> sides[] = {run_ours, run_plain, run_pool};
        for (int k = 0; k < 3; ++k) sides[(i + k) % 3]();
    }
    runtime.shutdown();
    fs::remove_all(dir);
    const double o50 = percentile(ours, 0.5), o99 = percentile(ours, 0.99);
    const double p50 = percentile(plain, 0.5), p99 = percentile(plain, 0.99);
    std::printf("%-44s %10s %10s\n", "per call, microseconds", "p50", "p99");
    std::printf("%-44s %10.1f %10.1f\n", "save_settings (changed, with the view)", o50, o99);
    std::printf("%-44s %10.1f %10.1f\n", "atomic write of the same config.json bytes", p50, p99);
    std::printf("%-44s %10.1f %10.1f\n", "  the same write through the blocking pool", percentile(pool, 0.5),
                percentile(pool, 0.99));
    std::vector<double> paired;
    for (std::size_t i = 0; i < ours.size(); ++i) paired.push_back(ours[i] / plain[i]);
    std::printf("%-44s %10.2f %10.2f   (%d rounds; limit 1.2 at p50)\n", "ratio", o50 / p50, o99 / p99, rounds);
    std::printf("%-44s %10.2f   (overhead at p50: %.1f us)\n", "median of the per-round ratios",
                percentile(paired, 0.5), o50 - p50);
    return 0;
}
