// Side-by-side figures for the tidy-up's preparation, each against the
// standard tool doing the same job in the same run:
//   digest   file_sha256 of a 1 GiB file vs `sha256sum`
//   prepare  1,000 small text files prepared in five drops of 200 (an
//            instant stand-in model, 10,000 archived documents) vs `cat`
//            making the same two reads per file
//   copy     a verified copy of a 1 GiB file (digest while copying, flush,
//            placement, read-back of the copy) vs `cp`, `sha256sum` of the
//            copy and `sync`
// Usage: organizer_bench [digest] [prepare] [copy]   (all without arguments)
// Environment: NORVIK_BENCH_DIR (work folder, default under $HOME).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "core/language.h"
#include "core/runtime.h"
#include "organizer/file_digest.h"
#include "organizer/prepare_batch.h"
#include "organizer/run/copy_batch.h"
#include "organizer/run/verified_copy.h"
#include "organizer/preview_window.h"
#include "organizer/tidy_context.h"
#include "store/store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using norvik::Runtime;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

int run_tool(const std::vector<std::string>& argv, bool quiet_output = true) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet_output) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string tool_output(const std::vector<std::string>& argv) {
    std::string cmd;
    for (const auto& a : argv) cmd += "'" + a + "' ";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

fs::path work_dir() {
    if (const char* d = std::getenv("NORVIK_BENCH_DIR")) return d;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".cache" / "norvik-bench";
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, const char* tool,
            const char* unit) {
    const double a = percentile(ours, 0.5), b = percentile(theirs, 0.5);
    fmt::print("{:<8} norvik p50 {:>9.3f} p99 {:>9.3f} {}   {:<10} p50 {:>9.3f} p99 {:>9.3f} {}   norvik/tool {:.2f}x\n",
               what, a, percentile(ours, 0.99), unit, tool, b, percentile(theirs, 0.99), unit, a / b);
}

// ---- digest ----------------------------------------------------------------

int bench_digest() {
    const fs::path dir = work_dir() / "digest";
    fs::create_directories(dir);
    const fs::path file = dir / "one-gib.bin";
    constexpr std::uint64_t kSize = 1ULL << 30;
    if (!fs::exists(file) || fs::file_size(file) != kSize) {
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(11);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::uint64_t done = 0; done < kSize; done += block.size() * 8) {
            for (auto& w : block) w = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    // Both read from the page cache: one warm-up each, then alternating runs.
    (void)norvik::organizer::file_sha256(file);
    std::vector<double> ours, theirs;
    std::string ours_digest, their_digest;
    for (int i = 0; i < 11; ++i) {
        auto start = Clock::now();
        ours_digest = norvik::organizer::file_sha256(file).value().sha256;
        ours.push_back(ms(Clock::now() - start));
        start = Clock::now();
        their_digest = tool_output({"sha256sum", file.string()}).substr(0, 64);
        theirs.push_back(ms(Clock::now() - start));
    }
    if (ours_digest != their_digest) {
        fmt::print(stderr, "digest: the digests differ\n");
        return 1;
    }
    report("digest", ours, theirs, "sha256sum", "ms");
    fmt::print("         1 GiB from the page cache, 11 runs each, 8 KiB reads; the tool's process start included\n");
    return 0;
}

// ---- copy ------------------------------------------------------------------

fs::path one_gib_file() {
    const fs::path file = work_dir() / "digest" / "one-gib.bin";
    if (fs::exists(file) && fs::file_size(file) == (1ULL << 30)) return file;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::mt19937_64 random(11);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t done = 0; done < (1ULL << 30); done += block.size() * 8) {
        for (auto& w : block) w = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    return file;
}

int bench_copy() {
    const fs::path file = one_gib_file();
    const fs::path dest = work_dir() / "copy";
    std::vector<double> ours, theirs;
    for (int i = 0; i < 5; ++i) {
        fs::remove_all(dest);
        auto start = Clock::now();
        const auto out = norvik::organizer::copy_batch_task({{file, file.string(), "copia.bin"}}, dest);
        if (out.files.size() != 1) {
            fmt::print(stderr, "copy: {}\n", out.result.failed.empty() ? "?" : out.result.failed[0].reason);
            return 1;
        }
        const auto again = norvik::organizer::file_matches(dest / out.files[0].name, out.files[0].size, out.files[0].sha256);
        ours.push_back(ms(Clock::now() - start));
        if (!again || !*again) {
            fmt::print(stderr, "copy: the read-back differs\n");
            return 1;
        }
        fs::remove_all(dest);
        fs::create_directories(dest);
        start = Clock::now();
        run_tool({"cp", file.string(), (dest / "copia.bin").string()});
        run_tool({"sha256sum", (dest / "copia.bin").string()});
        run_tool({"sync"});
        theirs.push_back(ms(Clock::now() - start));
    }
    fs::remove_all(dest);
    report("copy", ours, theirs, "cp+sha+sync", "ms");
    fmt::print("         1 GiB source from the page cache, 5 runs each; norvik: one read, one write, fsync, link,\n"
               "         one verifying read; the tools: cp, sha256sum of the copy, sync\n");
    return 0;
}

// ---- prepare ---------------------------------------------------------------

// A model that answers at once with a valid classification.
class InstantModel : public norvik::classify::ChatModel {
public:
    asio::awaitable<std::expected<norvik::classify::ModelSettings, norvik::classify::ClassifyError>> prepare() override {
        co_return norvik::classify::ModelSettings{32768, 0.1f, 42};
    }
    asio::awaitable<std::expected<std::uint64_t, norvik::classify::ClassifyError>> count_tokens(std::string t) override {
        co_return t.size() / 4;
    }
    asio::awaitable<std::expected<std::string, norvik::classify::ClassifyError>> complete(std::string,
                                                                                         std::chrono::seconds) override {
        co_return std::string(
            R"({"file":[{"originale":"x","tipo":"bolletta","mittente":"Luce Viva","data_documento":"2024-03-15",)"
            R"("scadenze":[],"parole_chiave":["luce"],"riassunto":"Bolletta.","nuovo_nome":"bolletta","importo":12.5}],)"
            R"("categoria":"fatture","nome_cartella":"Bollette"})");
    }
};

class OpensAtOnce : public norvik::organizer::PreviewWindowHost {
public:
    asio::awaitable<std::optional<norvik::platform::WorkArea>> work_area_at(int, int) override {
        co_return norvik::platform::WorkArea{0, 0, 1920, 1080, 1.0};
    }
    asio::awaitable<std::expected<void, BuildError>> build(std::optional<norvik::organizer::LogicalPoint>) override {
        co_return std::expected<void, BuildError>{};
    }
    asio::awaitable<std::expected<void, std::string>> show() override { co_return std::expected<void, std::string>{}; }
    asio::awaitable<std::expected<void, std::string>> focus() override { co_return std::expected<void, std::string>{}; }
};

std::string random_digest(std::mt19937_64& random) {
    std::string hex;
    for (int i = 0; i < 4; ++i) hex += fmt::format("{:016x}", random());
    return hex;
}

int bench_prepare() {
    using namespace norvik;
    const fs::path dir = work_dir() / "prepare";
    fs::remove_all(dir);
    fs::create_directories(dir / "docs");
    fs::create_directories(dir / "Desktop");
    fs::create_directories(dir / "models");
    std::mt19937_64 random(5);
    std::vector<fs::path> files;
    for (int i = 0; i < 1000; ++i) {
        files.push_back(dir / "docs" / fmt::format("documento-{:04}.txt", i));
        std::ofstream(files.back()) << fmt::format(
            "Fattura numero {} della ditta Luce Viva per la fornitura di energia elettrica del mese di marzo. "
            "Totale da pagare {},{:02} euro entro il 30 aprile. Codice cliente {}.\n",
            i, random() % 1000, random() % 100, random());
    }
    std::ofstream(dir / "models" / "m.gguf") << std::string(1024, 'm');

    auto store = open_store(dir / "norvik.db").value();
    for (int op = 0; op < 100; ++op) {
        NewOperation o;
        o.dest_dir = dir / "Desktop" / "Archivio";
        o.machine = "bench\\user";
        for (int d = 0; d < 100; ++d) {
            NewDocument doc;
            doc.source_path = dir / "old" / fmt::format("{}-{}.pdf", op, d);
            doc.dest_name = fmt::format("{}-{}.pdf", op, d);
            doc.sha256 = random_digest(random);
            doc.size = 1000;
            o.documents.push_back(std::move(doc));
        }
        if (!store->record_tidy_operation(o, "2026-01-01")) {
            fmt::print(stderr, "prepare: the archive could not be filled\n");
            return 1;
        }
    }

    set_folder_language(Language::it);
    set_ui_language(Language::it);
    Runtime rt(2, 4);
    Config config;
    config.organizer.destination_root = dir / "Desktop";
    config.model = ModelConfig{"", "", 1024, "m.gguf"};
    config.ocr.enabled = false;
    SettingsStore settings(dir / "config.json", config);
    LlmRuntimeOptions options;
    options.model_path = dir / "models" / "m.gguf";
    LlmRuntime llm(rt, options);
    ModelDownloads downloads;
    ModelContext model{rt, settings, llm, downloads, dir / "models", 16ULL << 30, false, {}, {}};
    StopSignal stop;
    std::atomic<std::uint64_t> ids{1};
    AsyncLock undo_lock(rt.executor());
    organizer::TidyContext ctx(rt, settings, model, store, "bench\\user", std::nullopt, stop, ids, undo_lock);
    ctx.preview_host = std::make_shared<OpensAtOnce>();
    ctx.model_access.chat_model = [] { return std::make_unique<InstantModel>(); };

    // Per-file figures from the progress lines: the time between two files.
    std::mutex mutex;
    std::vector<double> per_file;
    Clock::time_point last{};
    organizer::PetServices quiet;
    quiet.say = [](const std::string&, organizer::BubbleMood, std::optional<std::uint32_t>, std::optional<float>) {};
    quiet.notify = [&](const std::string& text, organizer::BubbleMood mood, std::optional<std::uint32_t>,
                       std::optional<float>) {
        if (mood != organizer::BubbleMood::progress) return;
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        if (last != Clock::time_point{} && text.find("(1/") == std::string::npos) per_file.push_back(ms(now - last));
        last = now;
    };
    quiet.error = [](const std::string& text) { fmt::print(stderr, "prepare: {}\n", text); };
    ctx.pet = organizer::with_logging_defaults(quiet);

    auto prepare = [&](std::vector<fs::path> drop) {
        asio::co_spawn(rt.executor(), organizer::prepare_batch(ctx, std::move(drop)), asio::use_future).get();
    };
    std::vector<double> ours_drop, theirs_drop, theirs_file;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        for (int d = 0; d < 5; ++d) {
            const std::vector<fs::path> drop(files.begin() + d * 200, files.begin() + (d + 1) * 200);
            {
                std::lock_guard lock(mutex);
                last = Clock::time_point{};
            }
            auto start = Clock::now();
            prepare(drop);
            ours_drop.push_back(ms(Clock::now() - start));
            std::vector<std::string> argv{"cat"};
            for (const auto& f : drop) {
                argv.push_back(f.string());
                argv.push_back(f.string());
            }
            start = Clock::now();
            run_tool(argv);
            theirs_drop.push_back(ms(Clock::now() - start));
            theirs_file.push_back(theirs_drop.back() / 200);
        }
    }
    const auto batch = asio::co_spawn(rt.executor(), ctx.pending.copy(), asio::use_future).get();
    if (!batch || batch->items.size() != 200) {
        fmt::print(stderr, "prepare: no batch of 200 items was made\n");
        return 1;
    }
    report("drop", ours_drop, theirs_drop, "cat x2", "ms");
    report("file", per_file, theirs_file, "cat x2", "ms");
    fmt::print("         {} drops of 200 files ({} rounds of the same 1,000 files), 10,000 archived documents;\n"
               "         per file: norvik between two progress lines ({} samples), cat a drop's time / 200\n",
               ours_drop.size(), kRounds, per_file.size());
    rt.shutdown();
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (wanted.empty()) wanted = {"digest", "prepare", "copy"};
    int failures = 0;
    for (const auto& w : wanted) {
        if (w == "digest") failures += bench_digest();
        else if (w == "prepare") failures += bench_prepare();
        else if (w == "copy") failures += bench_copy();
        else fmt::print(stderr, "unknown benchmark {}\n", w);
    }
    return failures == 0 ? 0 : 1;
}
