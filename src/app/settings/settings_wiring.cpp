/*
 * Joins the settings page and the welcome to the rest of the application through callbacks and
 * command bodies. start_settings builds the callbacks from the App and its managed states, gives a
 * copy to the page context and another to the first-run context, and registers both as
 * SettingsServices. Each command body looks those services up when it is called, so the command
 * table can be filled before they exist. Opening and closing the welcome window is handed to the
 * main thread, and the opening coroutine suspends until its result is in a shared slot.
 */
#include "app/settings/settings_wiring.h"

#include <mutex>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/companions/ask_window.h"
#include "app/desktop/desktop_neighbours.h"
#include "commands/dispatcher.h"
#include "companions/notices/notices.h"
#include "core/async_lock.h"
#include "core/log.h"
#include "core/version.h"
#include "desktop/host/shell_window_host.h"
#include "desktop/menu/tool_windows.h"
#include "extract/ocr/ocr.h"
#include "llm/download/download_task.h"
#include "llm/model_files.h"
#include "organizer/destinations/host_paths.h"
#include "organizer/destinations/main_folder.h"
#include "organizer/destinations/templates.h"
#include "pet/pet_state.h"
#include "pet/window/pet_runtime.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/ui_language.h"
#include "settings/autostart/autostart_choice.h"
#include "shell/dialogs.h"
#include "shell/main_thread.h"

namespace norvik::app {
namespace fs = std::filesystem;
using commands::CallContext;
using commands::CommandId;
using commands::CommandResult;

namespace {

// Runs `fn` on the main thread and waits for its value without blocking a worker.
template <class T>
asio::awaitable<T> on_main_thread_value(Runtime& runtime, std::function<T()> fn) {
    // Shared by the waiting coroutine and the closure on the main thread; the shared_ptr keeps it
    // alive for whichever of the two finishes last.
    struct Slot {
        explicit Slot(const asio::any_io_executor& ex) : done(ex) {}
        std::mutex mutex;
        std::optional<T> value;
        OnceEvent done;
    };
    auto slot = std::make_shared<Slot>(runtime.executor());
    shell::on_main([slot, fn = std::move(fn)] {
        T v = fn();
        {
            std::lock_guard lock(slot->mutex);
            slot->value = std::move(v);
        }
        // Must follow the store: the waiter dereferences the optional without checking it.
        slot->done.set();
    });
    co_await slot->done.wait();
    std::lock_guard lock(slot->mutex);
    co_return std::move(*slot->value);
}

// The error text becomes the command's error and the answer its JSON result, so the bodies below
// can return a settings call's outcome in one line.
CommandResult to_page(const JsonAnswer& a) {
    if (!a) return std::unexpected(a.error());
    return nlohmann::json(*a);
}

CommandResult to_page(const std::expected<void, std::string>& a) {
    if (!a) return std::unexpected(a.error());
    return nlohmann::json(nullptr);
}

// The settings' neighbours of this run: the pet and the desktop, found when
// they are used; the shell's events, folder dialog and welcome window; the
// tidy-up's default main folder.
SettingsNeighbours neighbours_for(App& app, AppState& state) {
    ManagedStates& states = app.states();
    shell::Shell* sh = app.shell();
    Runtime& runtime = app.runtime();
    SettingsNeighbours n;
    n.pet_come_out = [&states] {
        // Looked up at each call, so a pet that starts later is still found; with no pet running
        // the message is dropped.
        if (const auto rt = states.find<pet::PetRuntime>()) pet::send_to_engine(rt->app(), pet::EngineMsg::come_out());
    };
    n.pet_size_changed = [&states] {
        if (const auto rt = states.find<pet::PetRuntime>()) pet::send_to_engine(rt->app(), pet::EngineMsg::size_changed());
    };
    // Without a shell these four callbacks stay unset here; start_settings passes the result
    // through with_fallbacks before handing it to the contexts.
    if (sh) {
        n.emit = [sh](std::string_view event, const nlohmann::json& payload) -> std::expected<void, std::string> {
            sh->emit(event, payload);
            return {};
        };
        n.open_welcome_window = [sh, &runtime]() -> asio::awaitable<std::expected<void, std::string>> {
            // The window is opened on the main thread, while this coroutine may run on a worker,
            // so the result comes back through the slot.
            co_return co_await on_main_thread_value<std::expected<void, std::string>>(
                runtime, [sh] {
                    // Shown at once: no desktop shows it yet.
                    shell::WindowDecl decl = desktop::window_decl_of(desktop::welcome_window_plan());
                    decl.visible = true;
                    return sh->open_window(decl);
                });
        };
        n.close_welcome_window = [sh]() -> std::expected<void, std::string> {
            // Posted without waiting: the caller may get its success before the window has closed.
            shell::on_main([sh] { sh->close_window("welcome"); });
            return {};
        };
        n.pick_folder_dialog = [](std::string title, std::function<void(FolderChoice)> done) {
            shell::pick_folder(std::move(title), std::move(done));
        };
    }
    n.shell_open = [](const std::string& target) { return platform::shell_open(target); };
    wire_settings_to_tidy(n, state.paths.portable_base, state.machine);
    wire_settings_to_desktop(n, states);
    // The callbacks keep this bare pointer, so the managed states must outlive the neighbours.
    ManagedStates* all = &states;
    // The start-with-the-computer proposal asks in the question window.
    n.ask_question = [all](AskQuestion q) { return ask_in_window(*all, std::move(q.text), std::move(q.actions)); };
    // A changed watched folder takes effect at once.
    n.start_folder_watch = [all] {
        if (const auto env = companions::companion_env(*all)) companions::start_folder_watch(*env);
    };
    return n;
}

// Fills the context from what the setup step left in AppState. The model callbacks keep a
// reference to that state, so it must outlive the context returned here.
std::unique_ptr<SettingsContext> make_page_context(App& app, AppState& state, SettingsNeighbours neighbours) {
    auto ctx = std::make_unique<SettingsContext>(app.runtime(), state.settings);
    ctx->data_dir = state.paths.data_dir;
    ctx->resource_dir = state.paths.shared_dir;
    ctx->portable_base = state.paths.portable_base;
    ctx->machine = state.machine;
    // A run can go on without its archive; the null store is how the page learns of it.
    ctx->db_available = state.store != nullptr;
    ctx->version = kVersion;
    if (auto exe = platform::current_executable()) {
        ctx->autostart = build_autostart_handle(*exe, state.paths.portable(), state.paths.demo);
    }
    ctx->neighbours = std::move(neighbours);
    ctx->ocr_installed = [] {
        std::vector<std::string> codes;
        // A two-way mapping: a language other than It is reported as "en", so a third OcrLanguage
        // would need its own case here.
        for (const auto l : extract::ocr_available_languages()) codes.emplace_back(l == extract::OcrLanguage::It ? "it" : "en");
        return codes;
    };
    ctx->downloads_dir = []() -> std::optional<fs::path> {
        auto p = platform::known_folder_path(platform::KnownFolder::downloads);
        std::error_code ec;
        // The error_code overload doesn't throw: a path that is missing or can't be examined
        // counts as no folder, like one that isn't a directory.
        if (p && fs::is_directory(*p, ec)) return p;
        return std::nullopt;
    };
    ctx->system_language = [] { return platform::system_ui_language(); };
    ctx->model_ready = [&state] {
        // Takes a fresh copy of the settings at each call, so a model or low-memory choice changed
        // since the context was built counts.
        const Config c = state.settings.current();
        return model_ready(c.model, state.paths.models_dir, state.memory.total_ram, c.hardware.allow_low_ram);
    };
    ctx->ensure_model_download = [&state] { ensure_model_download(state.model); };
    return ctx;
}

// Sets the body of command Id to one that finds the services first and then awaits the given
// function with them. A call that arrives before start_settings has registered them gets an error
// built from the command's name.
template <CommandId Id, class F>
void with_services(commands::CommandTable& table, F body) {
    table.set_body<Id>([body](CallContext call, typename commands::ArgsOf<Id>::type args) -> asio::awaitable<CommandResult> {
        const auto services = call.states.find<SettingsServices>();
        if (!services) co_return std::unexpected(commands::state_not_managed_text(commands::command_name(Id)));
        co_return co_await body(*services, std::move(args));
    });
}

}  // namespace

void wire_settings_to_tidy(SettingsNeighbours& n, std::optional<fs::path> portable_folder, std::string machine) {
    n.check_destination_template = [](std::string_view text) -> std::expected<void, std::string> {
        if (auto checked = organizer::check_destination_template(text); !checked) {
            return std::unexpected(checked.error().message());
        }
        return {};
    };
    n.destinations_machine = [](const OrganizerConfig& stored, const std::optional<std::string>& root,
                                const std::map<Category, std::string>& destinations, bool portable,
                                const std::string& computer) {
        // No root chosen means no main folder is passed, rather than an empty path.
        const auto main_folder = root ? std::optional<fs::path>(*root) : std::nullopt;
        return organizer::join_category_names(main_folder, destinations, stored, portable, computer);
    };
    // The places are read at each call: the demo folder is known only once
    // the setup step has set it.
    n.resolve_main_folder = [portable_folder = std::move(portable_folder),
                             machine = std::move(machine)](const Config& c) -> std::optional<fs::path> {
        auto folder = organizer::resolve_main_folder(c, organizer::run_places(portable_folder, machine));
        // The reason for the failure is dropped: the caller learns only that no folder could be
        // worked out.
        if (!folder) return std::nullopt;
        return std::move(folder->path);
    };
}

void register_settings_commands(commands::CommandTable& table) {
    namespace a = commands::args;
    with_services<CommandId::get_settings>(table, [](SettingsServices& s, a::GetSettings) -> asio::awaitable<CommandResult> {
        co_return to_page(co_await get_settings(*s.page));
    });
    with_services<CommandId::save_settings>(table, [](SettingsServices& s, a::SaveSettings args) -> asio::awaitable<CommandResult> {
        // Parsed before anything is saved: values that can't be read end the command with an
        // invalid-arguments error, and save_settings isn't reached.
        auto values = read_editable_settings(args.values);
        if (!values) co_return std::unexpected(commands::invalid_args_text("save_settings", {"values", values.error()}));
        co_return to_page(co_await save_settings(*s.page, std::move(*values), args.move_confirmed));
    });
    with_services<CommandId::pick_folder>(table, [](SettingsServices& s, a::PickFolder) -> asio::awaitable<CommandResult> {
        co_return to_page(co_await pick_folder(*s.page));
    });
    with_services<CommandId::open_licenses>(table, [](SettingsServices& s, a::OpenLicenses) -> asio::awaitable<CommandResult> {
        co_return to_page(open_licenses(*s.page));
    });
    with_services<CommandId::open_data_folder>(table, [](SettingsServices& s, a::OpenDataFolder) -> asio::awaitable<CommandResult> {
        co_return to_page(open_data_folder(*s.page));
    });
    with_services<CommandId::open_project_page>(table, [](SettingsServices& s, a::OpenProjectPage args) -> asio::awaitable<CommandResult> {
        co_return to_page(open_project_page(*s.page, args.page));
    });
    with_services<CommandId::set_autostart>(table, [](SettingsServices& s, a::SetAutostart args) -> asio::awaitable<CommandResult> {
        SettingsContext& ctx = *s.page;
        auto status = co_await set_autostart(ctx.runtime, ctx.autostart_handle(), ctx.settings, args.enabled);
        if (!status) co_return std::unexpected(status.error());
        co_return nlohmann::json(write_autostart_status(*status));
    });
    with_services<CommandId::finish_welcome>(table, [](SettingsServices& s, a::FinishWelcome args) -> asio::awaitable<CommandResult> {
        co_return to_page(co_await finish_welcome(*s.first_run, args.close));
    });
    with_services<CommandId::open_welcome>(table, [](SettingsServices& s, a::OpenWelcome) -> asio::awaitable<CommandResult> {
        co_return to_page(co_await open_welcome(*s.first_run));
    });
}

void start_settings(App& app) {
    const auto state = app.states().find<AppState>();
    // Nothing is registered without an AppState, so each settings command goes on answering that
    // its state isn't managed.
    if (!state) return;
    SettingsNeighbours neighbours = neighbours_for(app, *state).with_fallbacks();
    auto services = std::make_shared<SettingsServices>();
    // Passed by copy, since the first-run context needs the same callbacks on the next line.
    services->page = make_page_context(app, *state, neighbours);
    services->first_run = std::make_unique<FirstRunContext>(FirstRunContext{state->model, state->memory, neighbours});
    // Registered last, when both contexts are built, so a command can't find a null page or
    // first_run.
    app.states().manage(services);
}

}  // namespace norvik::app
