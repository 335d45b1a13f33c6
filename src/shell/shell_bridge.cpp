// The command bridge: a page's message is checked against the window's grants
// before anything else, then served by the shell (its own commands) or handed
// to the dispatcher. Every answer goes back on the main thread.
#include <memory>

#include "core/log.h"
#include "shell/main_thread.h"
#include "shell/page_window.h"
#include "shell/shell.h"

namespace norvik::shell {
namespace {

auto logger() { return log::get("norvik_lib::shell"); }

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

spdlog::level::level_enum page_log_level(const nlohmann::json& level) {
    if (level.is_number_integer()) {
        switch (level.get<int>()) {
            case 1: return spdlog::level::trace;
            case 2: return spdlog::level::debug;
            case 4: return spdlog::level::warn;
            case 5: return spdlog::level::err;
            default: return spdlog::level::info;
        }
    }
    if (level.is_string()) {
        const auto l = spdlog::level::from_str(level.get<std::string>());
        if (l != spdlog::level::off) return l;
    }
    return spdlog::level::info;
}

std::string text_arg(const nlohmann::json& args, const char* key) {
    const auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

}  // namespace

void Shell::handle_message(const std::string& label, std::string message, WebKitScriptMessageReply* reply,
                           JSCContext* context) {
    auto pending = std::make_shared<PendingReply>(reply, context);
    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        pending->send(std::unexpected(std::string("invalid IPC message")));
        return;
    }
    const std::string cmd = parsed["cmd"].get<std::string>();
    nlohmann::json args = parsed.contains("args") ? parsed["args"] : nlohmann::json::object();

    // The grants are checked before the name means anything: a misspelt or
    // unknown name is refused with the same text.
    PageWindow* window = find(label);
    const char* uri = window ? webkit_web_view_get_uri(window->view()) : nullptr;
    const bool own_origin = uri && is_own_page_uri(uri);
    if (!window || !options_.config->grants.allows(cmd, label, own_origin)) {
        logger()->debug("finestra {}: comando {} non permesso", label, cmd);
        pending->send(std::unexpected(not_allowed_text(cmd)));
        return;
    }

    if (cmd.starts_with("shell:")) {
        const std::string event = text_arg(args, "event");
        const auto handler = args.value("handler", std::int64_t{0});
        if (cmd == shell_command::listen) {
            window->listen(event, handler);
        } else if (cmd == shell_command::unlisten) {
            window->unlisten(event, handler);
        } else if (cmd == shell_command::log) {
            const std::string location = text_arg(args, "location");
            log::get("webview:" + (location.empty() ? label : location))
                ->log(page_log_level(args.value("level", nlohmann::json(3))), "{}", text_arg(args, "message"));
        } else if (cmd == shell_command::click_through) {
            window->set_click_through(args.value("ignore", false));
        } else if (cmd == shell_command::start_dragging) {
            if (!window->start_dragging()) {
                pending->send(std::unexpected(std::string("no pointer press to drag the window with")));
                return;
            }
        } else {
            pending->send(std::unexpected("Command " + cmd + " not found"));
            return;
        }
        pending->send(nlohmann::json(nullptr));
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

}  // namespace norvik::shell
