// The command bridge: a page's message is checked against the window's grants
// before anything else, then served by the shell (its own commands) or handed
// to the dispatcher. Every answer goes back on the main thread.
#include <algorithm>
#include <cctype>
#include <memory>

#include "commands/arg_reader.h"
#include "core/language.h"
#include "core/log.h"
#include "core/strict_json.h"
#include "core/unicode_text.h"
#include "shell/loggers.h"
#include "shell/main_thread.h"
#include "shell/page_window.h"
#include "shell/shell.h"

namespace norvik::shell {
namespace {


constexpr std::string_view kInvalidMessage = "invalid IPC message";
constexpr BiText kInternalError{"Errore interno: riprova tra un attimo.", "Internal error: try again in a moment."};

// The name after the shell's prefix, as errors name a shell command ("listen").
std::string_view short_name(std::string_view cmd) {
    const auto bar = cmd.rfind('|');
    return bar == std::string_view::npos ? cmd : cmd.substr(bar + 1);
}

// Event names as the pages write them: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::string read_event(commands::ArgReader& r) {
    std::string event = r.text("event");
    if (!r.failed() && !valid_event_name(event)) {
        r.fail("event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return event;
}

// The page's log levels, 1 (trace) to 5 (error).
spdlog::level::level_enum read_log_level(commands::ArgReader& r) {
    const std::uint32_t level = r.u32("level");
    if (r.failed()) return spdlog::level::info;
    switch (level) {
        case 1: return spdlog::level::trace;
        case 2: return spdlog::level::debug;
        case 3: return spdlog::level::info;
        case 4: return spdlog::level::warn;
        case 5: return spdlog::level::err;
        default:
            r.fail("level", commands::value_mismatch(level, "a log level from 1 to 5"));
            return spdlog::level::info;
    }
}

}  // namespace

// The pending answer of one page call. The page receives {"ok": value} or
// {"err": text} as JSON text and settles its promise with it.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context) : reply_(reply), context_(context) {}
    ~PendingReply() {
        if (reply_) send(std::unexpected(std::string("reply dropped")));
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(const commands::CommandResult& result) {
        if (!reply_) return;
        const nlohmann::json body =
            result ? nlohmann::json{{"ok", *result}} : nlohmann::json{{"err", result.error()}};
        const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        JSCValue* value = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
        reply_ = nullptr;
        context_ = nullptr;
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

void Shell::handle_message(const std::string& label, std::string message, WebKitScriptMessageReply* reply,
                           JSCContext* context) {
    auto pending = std::make_shared<PendingReply>(reply, context);
    // Nothing a page sends may end the program: whatever a command does
    // wrong becomes an error answer to that call.
    try {
        serve_message(label, message, pending);
    } catch (const std::exception& e) {
        shell_log()->error("finestra {}: messaggio della pagina non servito: {}", label, e.what());
        pending->send(std::unexpected(std::string(kInternalError.pick())));
    } catch (...) {
        shell_log()->error("finestra {}: messaggio della pagina non servito", label);
        pending->send(std::unexpected(std::string(kInternalError.pick())));
    }
}

void Shell::serve_message(const std::string& label, const std::string& message,
                          const std::shared_ptr<PendingReply>& pending) {
    // The nesting is bounded while the text is read: every later step (the
    // repeated-key search, the argument readers, error texts) may then go
    // down the value recursively.
    auto parsed = parse_json(message);
    const nlohmann::json* cmd_value = nullptr;
    if (parsed && parsed->is_object()) {
        if (const auto it = parsed->find("cmd"); it != parsed->end() && it->is_string()) cmd_value = &*it;
    }
    if (!cmd_value) {
        pending->send(std::unexpected(std::string(kInvalidMessage)));
        return;
    }
    const std::string cmd = cmd_value->get<std::string>();

    // The grants are checked before the name means anything: a misspelt or
    // unknown name is refused with the same text.
    PageWindow* window = find_with_page(label);
    const char* uri = window ? webkit_web_view_get_uri(window->view()) : nullptr;
    const bool own_origin = uri && is_own_page_uri(uri);
    if (!window || !options_.config->grants.allows(cmd, label, own_origin)) {
        shell_log()->debug("finestra {}: comando {} non permesso", label, error_excerpt(cmd));
        pending->send(std::unexpected(not_allowed_text(cmd)));
        return;
    }

    // The lenient reader keeps the last of two equal keys; a page's record
    // must never be read that way, so the call is refused with the key named.
    if (const auto repeated = find_repeated_key(message)) {
        const bool in_args = !repeated->path.empty() && repeated->path.front() == "args";
        if (!in_args) {
            pending->send(std::unexpected(std::string(kInvalidMessage)));
            return;
        }
        const std::string key = repeated->path.size() > 1 ? repeated->path[1] : repeated->key;
        pending->send(std::unexpected(commands::invalid_args_text(
            short_name(cmd), {key, duplicate_field_text(repeated->key)})));
        return;
    }
    const auto args_member = parsed->find("args");
    nlohmann::json args = args_member != parsed->end() ? std::move(*args_member) : nlohmann::json::object();
    if (cmd.starts_with("shell:")) {
        pending->send(run_shell_command(*window, cmd, args));
        return;
    }

    commands::PageCall call{cmd, std::move(args), label, commands::Responder([pending](commands::CommandResult r) {
                                auto answer = [pending, r = std::move(r)] { pending->send(r); };
                                if (on_main_thread()) answer();
                                else on_main(std::move(answer));
                            })};
    if (!options_.invoke || !options_.invoke(std::move(call))) {
        call.responder.settle(std::unexpected("Command " + cmd + " not found"));
    }
}

commands::CommandResult Shell::run_shell_command(PageWindow& window, const std::string& cmd,
                                                 const nlohmann::json& args) {
    const std::string_view name = short_name(cmd);
    commands::ArgReader r(name, args);
    auto refused = [&] { return std::unexpected(commands::invalid_args_text(name, *r.error())); };
    if (cmd == shell_command::listen || cmd == shell_command::unlisten) {
        const std::string event = read_event(r);
        const std::uint32_t handler = r.u32("handler");
        if (r.failed()) return refused();
        if (cmd == shell_command::listen) {
            for (auto& [held, payload] : window.listen(event, handler)) deliver(window.label(), held, std::move(payload));
            // The first window's page listens once it has drawn: the others may load now.
            if (window.label() == first_label_) load_later_pages();
        } else {
            window.unlisten(event, handler);
        }
    } else if (cmd == shell_command::log) {
        const auto level = read_log_level(r);
        const std::string text = r.text("message");
        const auto location = r.text_or_null("location");
        if (r.failed()) return refused();
        const std::string target = location && !location->empty() ? *location : window.label();
        log::get("webview:" + target)->log(level, "{}", text);
    } else if (cmd == shell_command::click_through) {
        const bool ignore = r.boolean("ignore");
        if (r.failed()) return refused();
        window.set_click_through(ignore);
    } else if (cmd == shell_command::start_dragging) {
        if (!window.start_dragging()) return std::unexpected(std::string("no pointer press to drag the window with"));
    } else {
        return std::unexpected("Command " + cmd + " not found");
    }
    return nlohmann::json(nullptr);
}

}  // namespace norvik::shell
