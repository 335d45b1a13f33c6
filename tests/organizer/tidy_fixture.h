#pragma once
// A tidy-up context for tests: a real runtime, settings, archive and files
// under $HOME, with the pet, the preview window and the model replaced by
// stand-ins that record what the tidy-up asked of them.
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "core/runtime.h"
#include "llm/classify/chat_model.h"
#include "llm/llm_services.h"
#include "organizer/preview_window.h"
#include "organizer/tidy_context.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik::organizer::test {

// What the pet was asked to do, in order.
class RecordingPet {
public:
    struct Line {
        std::string kind;  // "say", "notify", "error"
        std::string text;
        BubbleMood mood = BubbleMood::info;
        std::optional<std::uint32_t> ms;
        std::optional<float> progress;
    };

    PetServices services();
    // The model runtime's voice (its download) on the same pet: its lines
    // join the tidy-up's, as they do in the program.
    LlmServices model_voice();

    std::vector<Line> lines() const;
    std::vector<std::string> texts(const std::string& kind) const;
    std::vector<PetAnim> anims() const;
    int finished() const { return finished_.load(); }
    bool reading() const { return reading_.load(); }
    std::vector<bool> tray() const;
    int closes() const { return closes_.load(); }
    int tokens() const { return tokens_.load(); }
    std::optional<PetWindowRect> rect;  // what pet_window_rect answers

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::vector<PetAnim> anims_;
    std::vector<bool> tray_;
    std::atomic<bool> reading_{false};
    std::atomic<int> finished_{0};
    std::atomic<int> closes_{0};
    std::atomic<int> tokens_{0};
    std::uint64_t said_ = 0;  // lines said so far, under mutex_
};

// A preview window that opens on request, or fails the way a shell can.
class FakePreviewHost : public PreviewWindowHost {
public:
    std::optional<platform::WorkArea> area = platform::WorkArea{0, 0, 1600, 900, 1.0};
    int label_taken_builds = 0;  // this many builds find the label still taken
    bool fail_build = false;
    bool fail_show = false;
    bool fail_focus = false;
    // Runs before each build, e.g. to change the pending batch meanwhile.
    std::function<asio::awaitable<void>()> before_build;

    std::vector<std::optional<LogicalPoint>> builds;
    int shown = 0;

    asio::awaitable<std::optional<platform::WorkArea>> work_area_at(int, int) override { co_return area; }
    asio::awaitable<std::expected<void, BuildError>> build(std::optional<LogicalPoint> position) override;
    asio::awaitable<std::expected<void, std::string>> show() override;
    asio::awaitable<std::expected<void, std::string>> focus() override;
};

// The model as a script: each completion asks `answer` with the request body.
class ScriptedModel : public classify::ChatModel {
public:
    using Answer = std::function<asio::awaitable<std::expected<std::string, classify::ClassifyError>>(const std::string&)>;
    explicit ScriptedModel(Answer answer) : answer_(std::move(answer)) {}

    asio::awaitable<std::expected<classify::ModelSettings, classify::ClassifyError>> prepare() override {
        co_return classify::ModelSettings{32768, 0.1f, 42};
    }
    asio::awaitable<std::expected<std::uint64_t, classify::ClassifyError>> count_tokens(std::string text) override {
        co_return text.size() / 4 + 1;
    }
    asio::awaitable<std::expected<std::string, classify::ClassifyError>> complete(std::string body,
                                                                                 std::chrono::seconds) override {
        co_return co_await answer_(body);
    }

private:
    Answer answer_;
};

// A classification answer the parser accepts.
std::string answer_json(const std::string& category, const std::string& folder, const std::string& new_name,
                        const nlohmann::json& file_overrides = nlohmann::json::object());

// The request body names this file.
bool asks_about(const std::string& body, const std::string& file_name);

class TidyFixture {
public:
    TidyFixture();
    ~TidyFixture();

    // A stand-in model file of the configured size, so the model counts as ready.
    void install_model();
    // A model runtime with these options in place of the stand-in one, its
    // model file counted as installed (before make_context).
    void use_model_runtime(LlmRuntimeOptions options);
    // Every completion answers through `answer`; counts requests.
    void script(ScriptedModel::Answer answer);
    // The archive norvik.db under the fixture's folder (opened once).
    std::shared_ptr<Store> open_archive();
    // A context built on the fixture's parts (after open_archive when wanted).
    std::shared_ptr<TidyContext> make_context(bool with_archive = false);

    template <class T>
    T run(asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(120)) {
        auto f = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
        if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("task did not finish in time");
        return f.get();
    }
    void run(asio::awaitable<void> task, std::chrono::seconds limit = std::chrono::seconds(120)) {
        auto f = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
        if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("task did not finish in time");
        f.get();
    }

    norvik::test::TempDir dir{"norvik-tidy"};
    std::filesystem::path docs;     // where test documents are written
    std::filesystem::path desktop;  // the Desktop of the run
    Runtime runtime{2, 4};
    Config config;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LlmRuntime> llm;
    ModelDownloads downloads;
    std::unique_ptr<ModelContext> model;
    std::shared_ptr<Store> store;
    StopSignal stop;
    std::atomic<std::uint64_t> ids{1};
    AsyncLock undo_lock{runtime.executor()};
    RecordingPet pet;
    std::shared_ptr<FakePreviewHost> host = std::make_shared<FakePreviewHost>();
    std::atomic<int> requests{0};
    ScriptedModel::Answer answer;
    std::shared_ptr<TidyContext> ctx;
};

}  // namespace norvik::organizer::test
