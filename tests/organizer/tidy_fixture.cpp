#include "tidy_fixture.h"

#include <thread>

#include "core/language.h"
#include "extract/doc_fixtures.h"
#include "store/store.h"

namespace norvik::organizer::test {

// Each closure holds `this`, so the RecordingPet must outlive every copy of the returned services.
// Calling this again gives new closures over the same records.
PetServices RecordingPet::services() {
    PetServices s;
    auto line = [this](std::string kind) {
        // `kind` is copied because the closure runs long after `line` has returned. The line and
        // its number change under one lock, so last_line never counts a line that isn't stored
        // yet.
        return [this, kind](const std::string& text, BubbleMood mood, std::optional<std::uint32_t> ms,
                            std::optional<float> progress) {
            std::lock_guard lock(mutex_);
            lines_.push_back({kind, text, mood, ms, progress});
            ++said_;
        };
    };
    s.say = line("say");
    s.notify = line("notify");
    s.error = [this](const std::string& text) {
        std::lock_guard lock(mutex_);
        lines_.push_back({"error", text, BubbleMood::error, 6000, std::nullopt});
        ++said_;
    };
    s.last_line = [this] {
        std::lock_guard lock(mutex_);
        return said_;
    };
    // A bubble that always shows the latest line: a renewal goes through only
    // while nobody spoke after the line it renews.
    s.renew_progress = [this](std::uint64_t line, const std::string& text,
                              float progress) -> std::optional<std::uint64_t> {
        std::lock_guard lock(mutex_);
        if (line != said_) return std::nullopt;
        lines_.push_back({"notify", text, BubbleMood::progress, std::nullopt, progress});
        return ++said_;
    };
    // The duration is dropped: timed and lasting animations share one list, in the order they were
    // asked for.
    s.play_for = [this](PetAnim anim, std::uint32_t) {
        std::lock_guard lock(mutex_);
        anims_.push_back(anim);
    };
    s.set_anim = [this](PetAnim anim) {
        std::lock_guard lock(mutex_);
        anims_.push_back(anim);
    };
    s.set_outfit = [](std::optional<Category>) {};
    // exchange returns the previous value, so of two callers racing here exactly one gets true,
    // and later ones get false until finish_reading.
    s.try_begin_reading = [this] { return !reading_.exchange(true); };
    s.is_reading = [this] { return reading_.load(); };
    s.finish_reading = [this] {
        reading_.store(false);
        ++finished_;
        std::lock_guard lock(mutex_);
        tray_.push_back(false);
    };
    s.next_preview_token = [this] { ++tokens_; };
    s.preview_token = [this] { return static_cast<std::uint64_t>(tokens_.load()); };
    // A sound is kept among the lines but leaves said_ alone, so it doesn't stop a progress line
    // from being renewed.
    s.error_sound = [this] {
        std::lock_guard lock(mutex_);
        lines_.push_back({"sound", "error", BubbleMood::error, std::nullopt, std::nullopt});
    };
    s.close_preview_window = [this] { ++closes_; };
    // Read at call time, so a rect set after services() was called still counts.
    s.pet_window_rect = [this] { return rect; };
    s.set_stop_reading_item = [this](bool show) {
        std::lock_guard lock(mutex_);
        tray_.push_back(show);
    };
    return s;
}

LlmServices RecordingPet::model_voice() {
    const auto mood_of = [](LlmServices::Mood m) {
        switch (m) {
            case LlmServices::Mood::progress: return BubbleMood::progress;
            case LlmServices::Mood::error: return BubbleMood::error;
            case LlmServices::Mood::success: return BubbleMood::success;
            // Info leaves the switch and takes the return below, which also covers a value outside
            // the enum.
            case LlmServices::Mood::info: break;
        }
        return BubbleMood::info;
    };
    // The closures below each keep their own copy of these services, so they outlast this call;
    // the records behind them are still this pet's.
    const PetServices pet = services();
    LlmServices s;
    s.pet_say = [pet, mood_of](const std::string& text, LlmServices::Mood mood, std::optional<std::uint32_t> ms,
                               std::optional<double> progress) {
        pet.say(text, mood_of(mood), ms, progress ? std::optional<float>(static_cast<float>(*progress)) : std::nullopt);
    };
    s.pet_notify = [pet, mood_of](const std::string& text, LlmServices::Mood mood, std::optional<std::uint32_t> ms,
                                  std::optional<double> progress) {
        pet.notify(text, mood_of(mood), ms, progress ? std::optional<float>(static_cast<float>(*progress)) : std::nullopt);
    };
    s.pet_error = [pet](const std::string& text) { pet.error(text); };
    s.pet_play_for = [pet](LlmServices::Reaction r, std::uint32_t ms) {
        // Every reaction other than happy is recorded as confused.
        pet.play_for(r == LlmServices::Reaction::happy ? PetAnim::happy : PetAnim::confused, ms);
    };
    return s;
}

std::vector<RecordingPet::Line> RecordingPet::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> RecordingPet::texts(const std::string& kind) const {
    std::vector<std::string> out;
    // lines() takes the lock and returns a copy, so the filtering runs unlocked. Holding mutex_
    // here as well would lock it twice on one thread.
    for (const auto& l : lines()) {
        if (l.kind == kind) out.push_back(l.text);
    }
    return out;
}

std::vector<PetAnim> RecordingPet::anims() const {
    std::lock_guard lock(mutex_);
    return anims_;
}

std::vector<bool> RecordingPet::tray() const {
    std::lock_guard lock(mutex_);
    return tray_;
}

asio::awaitable<std::expected<void, PreviewWindowHost::BuildError>> FakePreviewHost::build(
    std::optional<LogicalPoint> position) {
    // Recorded before any failure, so refused attempts count too and a test can check the position
    // of each retry.
    builds.push_back(position);
    if (before_build) co_await before_build();
    // Checked after before_build, which may therefore still change the outcome. With 2 here, the
    // first two builds fail as taken and the third goes on to fail_build.
    if (label_taken_builds > 0) {
        --label_taken_builds;
        co_return std::unexpected(BuildError{true, "etichetta preview occupata"});
    }
    if (fail_build) co_return std::unexpected(BuildError{false, "costruzione non riuscita"});
    co_return std::expected<void, BuildError>{};
}

asio::awaitable<std::expected<void, std::string>> FakePreviewHost::show() {
    if (fail_show) co_return std::unexpected(std::string("mostra non riuscita"));
    // Counts successful shows only.
    ++shown;
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> FakePreviewHost::focus() {
    if (fail_focus) co_return std::unexpected(std::string("focus rifiutato"));
    co_return std::expected<void, std::string>{};
}

std::string answer_json(const std::string& category, const std::string& folder, const std::string& new_name,
                        const nlohmann::json& file_overrides) {
    nlohmann::json file = {{"originale", "x"},        {"tipo", nullptr},          {"mittente", nullptr},
                           {"data_documento", nullptr}, {"scadenze", nlohmann::json::array()},
                           {"parole_chiave", nlohmann::json::array()}, {"riassunto", "Un documento."},
                           {"nuovo_nome", new_name},   {"importo", nullptr}};
    // An override replaces the field of the same name or adds a new one; a null value sets the
    // field to null and does not remove it.
    for (const auto& [key, value] : file_overrides.items()) file[key] = value;
    return nlohmann::json{{"file", nlohmann::json::array({file})}, {"categoria", category}, {"nome_cartella", folder}}
        .dump();
}

bool asks_about(const std::string& body, const std::string& file_name) {
    // The body is JSON: the name appears in its escaped form, without the quotes.
    const std::string quoted = nlohmann::json(file_name).dump();
    // A plain substring search: "conto.pdf" is also found in a body that names "resoconto.pdf", so
    // tests need names that don't contain one another.
    return body.find(quoted.substr(1, quoted.size() - 2)) != std::string::npos;
}

TidyFixture::TidyFixture() {
    docs = dir.path() / "documenti";
    desktop = dir.path() / "Scrivania";
    std::filesystem::create_directories(docs);
    std::filesystem::create_directories(desktop);
    config.organizer.destination_root = desktop;
    // The size must equal the number of bytes install_model writes. No model file exists until
    // that is called.
    config.model = ModelConfig{"", "", 4096, "prova.gguf"};
    config.ocr.enabled = false;
    set_folder_language(Language::it);
    set_ui_language(Language::it);
    settings = std::make_unique<SettingsStore>(dir.path() / "config.json", config);
    LlmRuntimeOptions options;
    options.model_path = dir.path() / "models" / "prova.gguf";
    llm = std::make_unique<LlmRuntime>(runtime, options);
    model = std::make_unique<ModelContext>(ModelContext{runtime, settings_access_over(*settings), *llm, downloads,
                                                        dir.path() / "models", 16ULL << 30, false, {}, {}});
}

TidyFixture::~TidyFixture() {
    // The context refers to the runtime, settings and model, so the fixture lets go of it while
    // they are all still alive.
    ctx.reset();
    runtime.shutdown();
}

void TidyFixture::install_model() {
    std::filesystem::create_directories(dir.path() / "models");
    norvik::test::write_file(dir.path() / "models" / "prova.gguf", std::string(4096, 'g'));
}

void TidyFixture::use_model_runtime(LlmRuntimeOptions options) {
    // Copied out first, because `options` is moved from further down.
    const auto file = options.model_path;
    // Throws when the file doesn't exist, so the model must already be on disk.
    const auto size = std::filesystem::file_size(file);
    settings->update("x", [&](Config& c) { c.model = ModelConfig{"", "", size, file.filename().string()}; });
    // The old ModelContext refers to the old LlmRuntime, so it goes before the assignment below
    // destroys that one.
    model.reset();
    llm = std::make_unique<LlmRuntime>(runtime, std::move(options));
    model = std::make_unique<ModelContext>(ModelContext{runtime, settings_access_over(*settings), *llm, downloads,
                                                        file.parent_path(), 16ULL << 30, false, {}, {}});
}

// The scripted model reads `answer` at each request, so a script set after make_context also takes
// effect.
void TidyFixture::script(ScriptedModel::Answer a) { answer = std::move(a); }

std::shared_ptr<Store> TidyFixture::open_archive() {
    // value() throws if the archive can't be opened, which ends the test at once.
    if (!store) store = open_store(dir.path() / "norvik.db").value();
    return store;
}

std::shared_ptr<TidyContext> TidyFixture::make_context(bool with_archive) {
    // Without with_archive the context gets no archive, even if open_archive was called earlier.
    ctx = std::make_shared<TidyContext>(runtime, *settings, *model, with_archive ? open_archive() : nullptr,
                                        "PC-PROVA\\utente", std::nullopt, stop, ids, undo_lock);
    ctx->pet = pet.services();
    // Set here and not where the model is built, so a model replaced by use_model_runtime gets the
    // pet's voice too.
    model->services = pet.model_voice();
    ctx->pdf_helper_folder = norvik::test::pdf_helper_folder();
    ctx->preview_host = host;
    ctx->tuning.preview_retry_pause = std::chrono::milliseconds(5);
    // The progress line moves only in the tests that look at it.
    ctx->tuning.reading_beat = std::chrono::hours(1);
    // Each call makes a new ScriptedModel, but all of them share this fixture's `answer` and
    // `requests`.
    ctx->model_access.chat_model = [this]() -> std::unique_ptr<classify::ChatModel> {
        return std::make_unique<ScriptedModel>(
            [this](const std::string& body) -> asio::awaitable<std::expected<std::string, classify::ClassifyError>> {
                ++requests;
                // An unscripted request is still counted, then fails as an Http error; calling the
                // empty function would throw instead.
                if (!answer) co_return std::unexpected(classify::ClassifyError{classify::ClassifyErrorKind::Http, "nessuno script"});
                co_return co_await answer(body);
            });
    };
    return ctx;
}

}  // namespace norvik::organizer::test
