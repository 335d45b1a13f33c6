/*
 * Turns a typed shortcut such as "shift + control + f" into one fixed spelling, and fills the
 * empty callbacks of a SettingsNeighbours. The parser cuts the text at the plus signs, sorts the
 * pieces into modifiers and key candidates, and rebuilds the combination from a small array of
 * flags, so order and repetition in the input don't matter. The same parser serves as the default
 * for the parse_shortcut callback. The other defaults do nothing, write a debug line, return a
 * neutral value or report an error text, so callers can invoke the members without testing them
 * first.
 */
#include "settings/neighbours.h"

#include <array>
#include <cctype>

#include "core/ascii_text.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "platform/texts.h"
#include "settings/loggers.h"

namespace norvik {
namespace {

// Several spellings share a rank, which indexes both `held` in parse_shortcut_text and kCanonical.
// A new rank needs an entry in both.
struct ModifierName {
    std::string_view written;
    int rank;  // 0 Ctrl, 1 Alt, 2 Shift, 3 Super
};
constexpr std::array<ModifierName, 10> kModifiers{{{"ctrl", 0}, {"control", 0}, {"alt", 1}, {"option", 1},
                                                   {"opt", 1}, {"shift", 2}, {"maiusc", 2}, {"super", 3},
                                                   {"command", 3}, {"cmd", 3}}};
// The order here is the order in the finished text: "shift+ctrl+f" becomes "Ctrl+Shift+F".
constexpr std::array<std::string_view, 4> kCanonical{"Ctrl", "Alt", "Shift", "Super"};

// Letter case is ignored. No rank means the piece is not a modifier, and the caller then takes it
// as a candidate for the key.
std::optional<int> modifier_rank(std::string_view piece) {
    const std::string lower = ascii_lower(piece);
    if (lower == "win") return 3;
    for (const auto& m : kModifiers) {
        if (m.written == lower) return m.rank;
    }
    return std::nullopt;
}

// Gives the stored spelling of the key, or nothing when it isn't allowed. The casts to unsigned
// char are needed because the ctype functions are undefined for negative char values, which bytes
// of non-ASCII text can have.
std::optional<std::string> canonical_key(std::string_view piece) {
    if (piece.size() == 1 && std::isalpha(static_cast<unsigned char>(piece[0]))) {
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0]))));
    }
    if (piece.size() == 1 && std::isdigit(static_cast<unsigned char>(piece[0]))) return std::string(piece);
    const std::string lower = ascii_lower(piece);
    if (lower == "space" || lower == "spazio") return "Space";
    // A lone "f" was already returned as a letter. The length limit leaves at most two digits, so
    // n stays below 100 and cannot overflow: "f12" gives 1, then 12.
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
        int n = 0;
        for (std::size_t i = 1; i < lower.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return std::nullopt;
            n = n * 10 + (lower[i] - '0');
        }
        // A leading zero is refused, so F5 has one spelling: "f05" fails here, and so does "f13".
        if (lower[1] != '0' && n >= 1 && n <= 12) return "F" + std::to_string(n);
    }
    return std::nullopt;
}

}  // namespace

// Accepts any number of modifiers and exactly one key, in any order, with blanks around the
// pieces. The error texts are ready to show in the UI language.
std::expected<std::string, std::string> parse_shortcut_text(std::string_view keys) {
    const std::string_view whole = trim_unicode(keys);
    const auto missing = [] {
        return std::string(pick("Scorciatoia: manca il tasto, per esempio Ctrl+Alt+F.",
                                "Shortcut: the key is missing, for example Ctrl+Alt+F."));
    };
    if (whole.empty()) return std::unexpected(missing());
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto plus = whole.find('+', start);
        // The last piece has no plus after it, and npos as the length then takes the rest. The
        // pieces are views into the caller's text, so that text has to outlive the loop.
        pieces.push_back(trim_unicode(whole.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Flags rather than a list, so synonyms and repeats collapse: "ctrl+control+f" gives "Ctrl+F".
    std::array<bool, 4> held{};
    std::vector<std::string_view> others;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view p = pieces[i];
        if (p.empty()) {
            // "Ctrl+Alt+" ends without its key; "Ctrl++F" is no combination.
            if (i + 1 == pieces.size()) return std::unexpected(missing());
            return std::unexpected(fill(pick("Scorciatoia: non la riconosco ({}).", "Shortcut: I don't recognize it ({})."),
                                        {error_excerpt(whole)}));
        }
        if (auto rank = modifier_rank(p)) held[static_cast<std::size_t>(*rank)] = true;
        else others.push_back(p);
    }
    if (others.empty()) return std::unexpected(missing());
    if (others.size() > 1) {
        return std::unexpected(std::string(platform::texts::shortcut_one_key.pick()));
    }
    const auto key = canonical_key(others.front());
    if (!key) {
        return std::unexpected(fill(pick("Scorciatoia: il tasto «{}» non va bene. Usa una lettera, un numero, F1–F12 o "
                                         "Spazio.",
                                         "Shortcut: the key “{}” won't do. Use a letter, a number, F1–F12 or Space."),
                                    {error_excerpt(others.front())}));
    }
    // Ranks 0, 1 and 3 are Ctrl, Alt and Super. Shift by itself is not enough, so "Shift+F" is
    // refused while "Ctrl+Shift+F" passes.
    if (!held[0] && !held[1] && !held[3]) {
        return std::unexpected(std::string(platform::texts::shortcut_needs_modifier.pick()));
    }
    std::string out;
    for (std::size_t r = 0; r < held.size(); ++r) {
        if (held[r]) out += std::string(kCanonical[r]) + "+";
    }
    return out + *key;
}

// Works on a copy, so the original keeps its empty members, and a callback that is already set is
// left alone.
SettingsNeighbours SettingsNeighbours::with_fallbacks() const {
    SettingsNeighbours n = *this;
    // The returned closure keeps only a view of `what`, so pass string literals, which outlive any
    // copy of the closure.
    const auto quiet = [](std::string_view what) {
        return [what](const std::string& text, PetMood, std::optional<std::uint32_t>) {
            settings::commands_log()->debug("{} senza la zirla: {}", what, text);
        };
    };
    if (!n.pet_dnd) n.pet_dnd = [] { return false; };
    if (!n.set_pet_dnd) n.set_pet_dnd = [](bool) {};
    if (!n.pet_come_out) n.pet_come_out = [] {};
    if (!n.pet_size_changed) n.pet_size_changed = [] {};
    if (!n.pet_say) n.pet_say = quiet("frase");
    if (!n.pet_notify) n.pet_notify = quiet("avviso");
    if (!n.pet_error) n.pet_error = [](const std::string& t) { settings::commands_log()->debug("errore senza la zirla: {}", t); };
    if (!n.pet_play_for) n.pet_play_for = [](PetReaction, std::uint32_t) {};
    if (!n.pet_sound) n.pet_sound = [](PetSoundName) {};
    if (!n.apply_ui_language) n.apply_ui_language = [](UiLanguage) {};
    if (!n.register_chat_shortcut) n.register_chat_shortcut = [] {};
    if (!n.parse_shortcut) n.parse_shortcut = parse_shortcut_text;
    if (!n.shortcut_error) n.shortcut_error = [] { return std::optional<std::string>{}; };
    if (!n.sync_dnd_item) n.sync_dnd_item = [] {};
    if (!n.open_welcome_window) {
        // The lambda captures nothing on purpose: a coroutine reads captures through the lambda
        // object, which may be gone by the time it resumes.
        n.open_welcome_window = []() -> asio::awaitable<std::expected<void, std::string>> {
            co_return std::unexpected(std::string("finestra del benvenuto non disponibile"));
        };
    }
    if (!n.close_welcome_window) n.close_welcome_window = []() -> std::expected<void, std::string> { return {}; };
    if (!n.emit) n.emit = [](std::string_view, const nlohmann::json&) -> std::expected<void, std::string> { return {}; };
    if (!n.ask_question) {
        n.ask_question = [](AskQuestion) -> asio::awaitable<AskAnswer> {
            co_return std::unexpected(std::string("stato delle domande assente"));
        };
    }
    if (!n.start_folder_watch) n.start_folder_watch = [] {};
    if (!n.check_destination_template) {
        n.check_destination_template = [](std::string_view) -> std::expected<void, std::string> { return {}; };
    }
    if (!n.destinations_machine) {
        n.destinations_machine = [](const OrganizerConfig& stored, const std::optional<std::string>&,
                                    const std::map<Category, std::string>&, bool portable,
                                    const std::string&) -> std::expected<std::optional<std::string>, std::string> {
            // Without the real rules, a portable setup keeps the machine name already stored, and
            // any other setup stores none.
            if (!portable) return std::nullopt;
            return stored.host_paths_machine;
        };
    }
    if (!n.resolve_main_folder) n.resolve_main_folder = [](const Config&) { return std::optional<std::filesystem::path>{}; };
    if (!n.pick_folder_dialog) {
        n.pick_folder_dialog = [](std::string, std::function<void(FolderChoice)> done) {
            // The answer arrives before the call returns, on the caller's own thread, so a caller
            // must not hold a lock that its `done` also takes.
            done(std::unexpected(std::string("nessun dialogo delle cartelle")));
        };
    }
    if (!n.shell_open) {
        n.shell_open = [](const std::string&) -> std::expected<void, std::string> {
            return std::unexpected(std::string("nessun programma predefinito"));
        };
    }
    return n;
}

}  // namespace norvik
