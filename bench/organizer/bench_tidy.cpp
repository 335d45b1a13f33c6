#include "bench_tidy.h"

#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/language.h"
#include "llm/classify/chat_model.h"
#include "organizer/pet_services.h"
#include "organizer/preview_window.h"

namespace norvik::bench {
namespace {

// A model that answers at once with a valid classification.
class InstantModel : public classify::ChatModel {
public:
    asio::awaitable<std::expected<classify::ModelSettings, classify::ClassifyError>> prepare() override {
        co_return classify::ModelSettings{32768, 0.1f, 42};
    }
    asio::awaitable<std::expected<std::uint64_t, classify::ClassifyError>> count_tokens(std::string t) override {
        // Four bytes count as one token, rounded down: 10 bytes give 2, and fewer than 4 give 0.
        co_return t.size() / 4;
    }
    asio::awaitable<std::expected<std::string, classify::ClassifyError>> complete(std::string,
                                                                                 std::chrono::seconds) override {
        // The prompt and the time limit are ignored: each call gets this one JSON object, with a
        // single entry under "file" however many files were asked about.
        co_return std::string(
            R"({"file":[{"originale":"x","tipo":"bolletta","mittente":"Luce Viva","data_documento":"2024-03-15",)"
            R"("scadenze":[],"parole_chiave":["luce"],"riassunto":"Bolletta.","nuovo_nome":"bolletta","importo":12.5}],)"
            R"("categoria":"fatture","nome_cartella":"Bollette"})");
    }
};

// Each call succeeds without waiting, so a job that awaits the window carries straight on.
class OpensAtOnce : public organizer::PreviewWindowHost {
public:
    asio::awaitable<std::optional<platform::WorkArea>> work_area_at(int, int) override {
        co_return platform::WorkArea{0, 0, 1920, 1080, 1.0};
    }
    asio::awaitable<std::expected<void, BuildError>> build(std::optional<organizer::LogicalPoint>) override {
        co_return std::expected<void, BuildError>{};
    }
    asio::awaitable<std::expected<void, std::string>> show() override { co_return std::expected<void, std::string>{}; }
    asio::awaitable<std::expected<void, std::string>> focus() override { co_return std::expected<void, std::string>{}; }
};

Config bench_config(const std::filesystem::path& destination_root) {
    Config config;
    config.organizer.destination_root = destination_root;
    // The file name and 1024 match the file make_bench_archive writes; change them together.
    config.model = ModelConfig{"", "", 1024, "m.gguf"};
    config.ocr.enabled = false;
    return config;
}

LlmRuntimeOptions bench_model_options(const std::filesystem::path& dir) {
    LlmRuntimeOptions options;
    options.model_path = dir / "models" / "m.gguf";
    return options;
}

// Four 64-bit draws, each padded to 16 hex digits, give the 64 characters of a SHA-256 in hex.
// Without the padding, a draw with leading zeros would shorten the result.
std::string random_digest(std::mt19937_64& random) {
    std::string hex;
    for (int i = 0; i < 4; ++i) hex += fmt::format("{:016x}", random());
    return hex;
}

}  // namespace

bool make_bench_archive(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "models");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // archive is opened.
    std::ofstream(dir / "models" / "m.gguf") << std::string(1024, 'm');
    auto store = open_bench_archive(dir);
    if (!store) return false;
    // A fixed seed gives the same digests on every run.
    std::mt19937_64 random(5);
    for (int op = 0; op < 100; ++op) {
        NewOperation o;
        o.dest_dir = dir / "Desktop" / "Archivio";
        o.machine = "bench\\user";
        for (int d = 0; d < 100; ++d) {
            NewDocument doc;
            // The pair of counters keeps names distinct, the hyphen telling 1-11 from 11-1. These
            // paths are only recorded; no such files are created.
            doc.source_path = dir / "old" / fmt::format("{}-{}.pdf", op, d);
            doc.dest_name = fmt::format("{}-{}.pdf", op, d);
            doc.sha256 = random_digest(random);
            doc.size = 1000;
            o.documents.push_back(std::move(doc));
        }
        // Stops at the first failure, without undoing the operations already recorded.
        if (!store->record_tidy_operation(o, "2026-01-01")) return false;
    }
    return true;
}

std::shared_ptr<Store> open_bench_archive(const std::filesystem::path& dir) {
    auto store = open_store(dir / "norvik.db");
    if (!store) {
        fmt::print(stderr, "archive: {}\n", store.error().display());
        return nullptr;
    }
    return *store;
}

// Members are built in the order the class declares them, so ctx, declared last, receives members
// that already exist.
BenchTidy::BenchTidy(const std::filesystem::path& dir, std::shared_ptr<Store> store,
                     const std::filesystem::path& destination_root)
    : settings(dir / "config.json", bench_config(destination_root)),
      llm_(runtime, bench_model_options(dir)),
      model_{runtime, settings_access_over(settings), llm_, downloads_, dir / "models", 16ULL << 30, false, {}, {}},
      undo_lock_(runtime.executor()),
      ctx(runtime, settings, model_, std::move(store), "bench\\user", std::nullopt, stop_, ids_, undo_lock_) {
    set_folder_language(Language::it);
    set_ui_language(Language::it);
    ctx.preview_host = std::make_shared<OpensAtOnce>();
    ctx.model_access.chat_model = [] { return std::make_unique<InstantModel>(); };
    organizer::PetServices quiet;
    quiet.say = [](const std::string&, organizer::BubbleMood, std::optional<std::uint32_t>, std::optional<float>) {};
    // Copies the silent handler, so say must be set first.
    quiet.notify = quiet.say;
    // Errors still reach stderr, so a failing job shows up beside its figures.
    quiet.error = [](const std::string& text) { fmt::print(stderr, "tidy-up: {}\n", text); };
    ctx.pet = organizer::with_logging_defaults(quiet);
    // The folder is not shown: no file manager starts in a bench.
    ctx.neighbours.open_folder = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; };
}

// This body runs before any member is destroyed, so shutdown is called while ctx and the settings
// still exist. Left to the runtime's own destructor, it would come last, as runtime is declared
// first.
BenchTidy::~BenchTidy() { runtime.shutdown(); }

}  // namespace norvik::bench
