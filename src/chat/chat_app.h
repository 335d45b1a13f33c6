#pragma once
// Everything the chat conversation reaches: the runtime, the model, the
// archive, the settings, the accepted paths, its window and the neighbours it
// calls (the pet's voice and animations, the tidy-up's reading and documents,
// the focus timer). The application builds one for the run and registers it
// as a managed state; tests build one over their own parts. The neighbours are
// narrow seams of std::function members whose defaults log and answer
// sensibly until the real service is wired in.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "chat/conversation/chat_state.h"
#include "chat/wait_notice.h"
#include "core/category.h"
#include "core/runtime.h"
#include "platform/keyboard_catch.h"
#include "settings/config.h"

namespace norvik {
class AcceptedPaths;
class LlmRuntime;
class Store;
}  // namespace norvik

namespace norvik::chat {

inline constexpr std::string_view kChatLabel = "chat";
inline constexpr int kBarWidth = 360;
inline constexpr int kBarHeight = 56;
inline constexpr int kBarMaxHeight = 376;

namespace event {
inline constexpr std::string_view chat_delta = "wisp://chat-delta";
inline constexpr std::string_view chat_results = "wisp://chat-results";
inline constexpr std::string_view chat_done = "wisp://chat-done";
}  // namespace event

using VoidResult = std::expected<void, std::string>;

// The chat bar's window and the event bridge. Calls may come from any thread;
// an implementation carries them to where windows live.
class ChatWindows {
public:
    virtual ~ChatWindows() = default;

    struct CreateError {
        std::string text;
        bool label_taken = false;  // a closing window with the label "chat" is still there
    };

    virtual bool exists() = 0;
    // Creates the chat window hidden: 360 × 56, undecorated, transparent, above
    // the others, on every desktop, out of the taskbar. `on_destroyed` runs once
    // when that window is gone.
    virtual std::expected<void, CreateError> create(std::function<void()> on_destroyed) = 0;
    virtual VoidResult show() = 0;
    virtual VoidResult focus() = 0;
    // Keys typed from now on (or since `held` caught them) reach the bar's
    // field, though the bar may still have to be made and get the focus.
    // `asked_at`: the display's time of the user's press that asked for the
    // bar, if one did: a press into another window after it wins.
    virtual void expect_typing(std::unique_ptr<platform::KeyboardCatch> held = nullptr,
                               std::optional<std::uint32_t> asked_at = std::nullopt) {
        (void)held;
        (void)asked_at;
    }
    // The bar asked for will not come: the keys held go on at once.
    virtual void typing_not_coming() {}
    virtual VoidResult destroy() = 0;
    // Logical pixels; the width stays 360.
    virtual VoidResult resize(int height) = 0;
    // To every page that listens.
    virtual VoidResult emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// What the chat asks of the pet.
struct ChatPet {
    enum class Mood { info, error };
    enum class Anim { idle, talk, listen, read, other };

    std::function<void(const std::string& text, Mood mood, std::optional<std::uint32_t> ttl_ms)> say;
    std::function<void(Category)> set_outfit;
    std::function<void(Anim)> set_anim;  // the facing kept, no walking speed
    std::function<Anim()> current_anim;
    std::function<void(Anim, std::uint32_t ms)> play_for;
    std::function<void()> place_chat_beside_pet;
    // A streamed answer fills the bubble from now on: progress lines of long
    // work wait for it instead of covering it.
    std::function<void()> answer_streams;
};

// What the chat asks of the tidy-up.
struct ChatTidy {
    // Stops the running reading of dropped files; true when one was running.
    std::function<bool()> stop_reading;
    // Whether a reading of dropped files runs now.
    std::function<bool()> reading;
    // An archived document opened with its default application, or shown in its folder.
    std::function<asio::awaitable<VoidResult>(std::int64_t id)> open_document;
    std::function<asio::awaitable<VoidResult>(std::int64_t id)> reveal_document;
    // A file shown selected in its folder (blocking; the chat runs it on the pool).
    std::function<VoidResult(const std::filesystem::path&)> reveal_in_folder;
};

// What the chat asks of the focus session.
struct FocusControl {
    // Starts a session of the given minutes (none: the configured length), replacing a running one.
    std::function<asio::awaitable<void>(std::optional<std::uint32_t> minutes)> start_focus;
    // Stops the running session; true when one was running.
    std::function<asio::awaitable<bool>()> stop_focus;
    // The `minutes` setting of the `focus` section.
    std::function<std::uint32_t()> configured_minutes;
};

struct ChatApp {
    ChatApp(Runtime& rt, LlmRuntime& model, ChatWindows& chat_windows)
        : runtime(rt), llm(model), windows(chat_windows) {}
    ChatApp(const ChatApp&) = delete;
    ChatApp& operator=(const ChatApp&) = delete;

    Runtime& runtime;
    LlmRuntime& llm;
    ChatWindows& windows;
    std::shared_ptr<Store> store;             // null: the archive is off
    std::function<Config()> settings = [] { return Config{}; };  // a copy of the settings in force
    std::string machine;                      // this computer's identity
    std::uint64_t total_ram = 0;
    std::filesystem::path pdf_folder;
    std::optional<std::filesystem::path> portable_root;
    std::shared_ptr<AcceptedPaths> accepted;

    // The model's file is complete and the machine may run it.
    std::function<bool()> model_ready = [] { return false; };
    // Starts (or keeps) the model's download and waits briefly to hear how it
    // went: the failure text when it failed at once (the download said it).
    std::function<asio::awaitable<std::optional<std::string>>()> start_model_download =
        []() -> asio::awaitable<std::optional<std::string>> { co_return std::nullopt; };
    bool models_read_only = false;  // a demo run: no download, ever
    // A file or folder handed to the default application (blocking).
    std::function<VoidResult(const std::string&)> shell_open;

    ChatPet pet;
    ChatTidy tidy;
    FocusControl focus;

    ChatConversation conversation;
    ChatState state;
    TurnBubble answer_bubble;
    // How often a turn that waits for the model looks why (tests shorten it).
    std::chrono::milliseconds wait_check{1000};

    // Searches of the PC whose walk outlived its flow; at two a new search
    // answers at once that the folders do not respond. Shared with the walks'
    // threads, which count themselves out when they end.
    std::shared_ptr<std::atomic<std::uint32_t>> stranded_walks_counter =
        std::make_shared<std::atomic<std::uint32_t>>(0);
};

// Fills every empty seam with a default that logs what it could not do.
void fill_default_seams(ChatApp& app);

// The chat's log, target norvik_lib::chat.
void log_event_failure(std::string_view event, std::string_view error);

}  // namespace norvik::chat
