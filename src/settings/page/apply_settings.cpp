/*
 * Checks the values edited in the settings page and saves them as a new Config. Merge starts from
 * a copy of the snapshot, and its sections run in a fixed order, each checking its input before
 * writing to that copy; the first refusal ends the run and nothing is stored. apply_settings then
 * puts the merged result in place inside the store's update, taking a few fields from the live
 * config because other parts of the program write them. The disk checks and the neighbours'
 * callbacks come in through ApplyRules and are called without a test for empty, so they must be
 * filled, as ApplyRules::standard does.
 */
#include "settings/page/apply_settings.h"

#include "core/ascii_text.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "platform/locations.h"
#include "settings/config_ranges.h"

namespace norvik {
namespace fs = std::filesystem;
namespace {

using Checked = std::expected<void, std::string>;

std::string trimmed(std::string_view s) { return std::string(trim_unicode(s)); }

// Paths travel as another system's text too: both separators split.
bool has_two_dot_component(std::string_view path) {
    std::size_t start = 0;
    // The bound includes the size itself so that the empty piece after a final separator is a
    // valid last round. Whole components are compared: "a/../b" and "a\.." are caught, while
    // "a..b" passes.
    while (start <= path.size()) {
        const auto end = path.find_first_of("/\\", start);
        const auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece == "..") return true;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return false;
}

std::string_view category_label(Category c) {
    switch (c) {
        case Category::lavoro: return pick("Lavoro", "Work");
        case Category::viaggio: return pick("Viaggio", "Travel");
        case Category::scuola: return pick("Scuola", "School");
        case Category::fatture: return pick("Fatture", "Invoices");
        case Category::personale: return pick("Personale", "Personal");
        case Category::altro: return pick("Altro", "Other");
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new category has no label.
    return {};
}

// For messages only. The text may differ from the real path when that isn't valid UTF-8, so don't
// build a path from it.
std::string path_display(const fs::path& p) { return utf8_lossy(p.native()); }

// The same ranges bring values read from config.json into line at the start.
Checked within(const FieldRange& range, double value) {
    if (in_range(range, value)) return {};
    return std::unexpected(std::string(range.refusal.pick()));
}

// Holds references to the inputs and rules, which must outlive it. `work` begins as the snapshot,
// so a field that no section writes keeps its stored value.
struct Merge {
    const ApplyInputs& in;
    const ApplyRules& rules;
    Config work;

    // Nothing is written to `work` until every check has passed. The destinations map is replaced
    // as a whole, so a category left out or blank loses its stored destination.
    Checked organizer() {
        const EditableSettings& v = in.values;
        std::optional<std::string> root;
        // Blank text means no main folder, the same as an absent value.
        if (v.destination_root) {
            std::string t = trimmed(*v.destination_root);
            if (!t.empty()) root = std::move(t);
        }
        if (root) {
            if (has_two_dot_component(*root)) {
                return std::unexpected(std::string(pick("Cartella principale: il percorso non può contenere \"..\".",
                                                        "Main folder: the path can't contain \"..\".")));
            }
            // A portable setup may use a relative folder. Elsewhere a relative path would depend
            // on the directory the program was started from.
            if (!in.portable && !fs::path(*root).is_absolute()) {
                return std::unexpected(fill(pick("Cartella principale: scrivi il percorso completo (per esempio {} con "
                                                 "\"Sfoglia…\").",
                                                 "Main folder: write the full path (for example with \"Browse…\")."),
                                            {"dal Desktop"}));
            }
        }
        std::map<Category, std::string> destinations;
        // Walking the fixed list rather than the submitted map settles which category's error is
        // reported first.
        for (const Category c : kAllCategories) {
            const auto it = v.destinations.find(c);
            if (it == v.destinations.end()) continue;
            std::string t = trimmed(it->second);
            if (t.empty()) continue;
            if (auto ok = rules.neighbours.check_destination_template(t); !ok) {
                return std::unexpected(fill("{}: {}", {category_label(c), ok.error()}));
            }
            destinations[c] = std::move(t);
        }
        // Confirmation is asked for the change from copying to moving. Once the snapshot already
        // has move_files on, later saves pass without it.
        if (v.move_files && !in.move_confirmed && !in.snapshot.organizer.move_files) {
            return std::unexpected(std::string(pick("Per spostare i file invece di copiarli serve la tua conferma.",
                                                    "Moving files instead of copying them needs your confirmation.")));
        }
        // On success this is the value for host_paths_machine. On failure the error is not a
        // sentence but the labels of the destinations concerned, which the message below wraps.
        auto machine = rules.neighbours.destinations_machine(in.snapshot.organizer, root, destinations, in.portable,
                                                             in.machine);
        if (!machine) {
            return std::unexpected(fill(pick("{}: impostate su un altro computer. Per aggiungere qui una destinazione "
                                             "completa, prima cambiale o toglile (oppure usa percorsi relativi, che "
                                             "restano sulla chiavetta).",
                                             "{}: set on another computer. To add a full destination here, first change "
                                             "or remove them (or use relative paths, which stay on the USB drive)."),
                                        {machine.error()}));
        }
        // These writes come after the machine check because that call still reads `destinations`,
        // which is moved from here.
        work.organizer.destination_root = root ? std::optional<fs::path>(*root) : std::nullopt;
        work.organizer.destinations = std::move(destinations);
        work.organizer.move_files = v.move_files;
        work.organizer.host_paths_machine = std::move(*machine);
        return {};
    }

    Checked watch() {
        const WatchConfig& w = in.values.watch;
        std::vector<std::string> types;
        for (const auto& entry : w.extensions) {
            // Entries are brought to one form before comparing: " .PDF" becomes "pdf", and a
            // repeat such as "pdf" is then dropped below. The first occurrence keeps its place.
            std::string_view t = trim_unicode(entry);
            while (!t.empty() && t.front() == '.') t.remove_prefix(1);
            const std::string cleaned = to_lower_unicode(t);
            if (cleaned != "pdf" && cleaned != "docx" && cleaned != "txt" && cleaned != "md") {
                return std::unexpected(fill(pick("Cartella sorvegliata: non so leggere i file .{}.",
                                                 "Watched folder: I can't read .{} files."),
                                            {cleaned}));
            }
            if (std::find(types.begin(), types.end(), cleaned) == types.end()) types.push_back(cleaned);
        }
        // An empty list is refused even when watching is switched off.
        if (types.empty()) {
            return std::unexpected(std::string(pick("Cartella sorvegliata: serve almeno un tipo di file.",
                                                    "Watched folder: pick at least one file type.")));
        }
        std::optional<fs::path> folder = w.folder;
        // An empty path counts as no folder, so the comparison below doesn't see a difference
        // between the two.
        if (folder && folder->empty()) folder.reset();
        // The folder is checked when it differs from the stored one or when watching was off. A
        // folder already being watched may be missing for now, such as one on an unplugged drive,
        // and other settings can still be saved.
        const bool changed = !same_folder(folder, in.snapshot.watch.folder) || !in.snapshot.watch.enabled;
        if (w.enabled && changed && folder) {
            // The network test comes first so that an unreachable share gets the message about
            // network folders rather than the one about a folder not found.
            if (is_unc_path(folder->native()) || rules.on_network_mount(*folder)) {
                return std::unexpected(std::string(pick("Cartella sorvegliata: le cartelle di rete non si possono "
                                                        "sorvegliare. Scegline una di questo computer.",
                                                        "Watched folder: network folders can't be watched. Pick one on "
                                                        "this computer.")));
            }
            if (!folder->is_absolute() || !rules.is_directory(*folder)) {
                return std::unexpected(fill(pick("Cartella sorvegliata: non trovo la cartella {}. Cambiala o spegni la "
                                                 "sorveglianza.",
                                                 "Watched folder: I can't find the folder {}. Change it or turn "
                                                 "watching off."),
                                            {path_display(*folder)}));
            }
        }
        work.watch.extensions = std::move(types);
        work.watch.folder = std::move(folder);
        work.watch.enabled = w.enabled;
        return {};
    }

    Checked reminders_and_pet() {
        auto from = validate_hhmm(pick("Avvisi dalle", "Reminders from"), in.values.reminders.from_time);
        if (!from) return std::unexpected(from.error());
        work.reminders.from_time = *from;
        work.reminders.morning_brief = in.values.reminders.morning_brief;

        // A copy, because the inputs are const and the two times are replaced by their trimmed
        // forms. `work.pet` is assigned once all of the pet's checks have passed. The night may
        // start later than it ends, as with 22:00 to 07:00, since the two times aren't compared.
        PetConfig pet = in.values.pet;
        if (auto ok = within(kSleepRange, static_cast<double>(pet.sleep_idle_minutes)); !ok) return ok;
        auto start = validate_hhmm(pick("Notte, inizio", "Night, start"), pet.night_start);
        if (!start) return std::unexpected(start.error());
        auto end = validate_hhmm(pick("Notte, fine", "Night, end"), pet.night_end);
        if (!end) return std::unexpected(end.error());
        pet.night_start = *start;
        pet.night_end = *end;
        work.pet = pet;
        return {};
    }

    Checked personality() {
        const std::string t = trimmed(in.values.personality);
        // Measured after trimming, so blanks around the text don't count towards the limit.
        if (utf8_length(t) > 4000) {
            return std::unexpected(fill(pick("Personalità: al massimo {} caratteri.", "Personality: {} characters at most."),
                                        {"4000"}));
        }
        // Clearing the text brings back the default personality instead of storing an empty one.
        work.chat.personality = t.empty() ? std::string(kDefaultPersonality) : t;
        return {};
    }

    Checked search() {
        // An absent section means the page didn't send it, and the stored folders stay. A section
        // with an empty list is different: it removes them.
        if (!in.values.search) return {};
        auto roots = validate_search_roots(in.snapshot.search.roots, in.values.search->roots, in.portable, rules);
        if (!roots) return std::unexpected(roots.error());
        // Runs on the accepted list, before that list is moved into `work`, and against the
        // snapshot's folders rather than the new ones.
        auto machine = search_roots_machine(in.snapshot.search, *roots, in.portable, in.machine);
        if (!machine) return std::unexpected(machine.error());
        work.search.roots = std::move(*roots);
        work.search.roots_machine = std::move(*machine);
        work.search.read_contents = in.values.search->read_contents;
        return {};
    }

    // Each optional part that is absent keeps its snapshot value. A part that is present replaces
    // its section whole, except for the shortcut, whose keys and switch are handled separately.
    Checked the_rest() {
        const EditableSettings& v = in.values;
        if (v.focus) {
            if (auto ok = within(kFocusRange, static_cast<double>(v.focus->minutes)); !ok) return ok;
            if (auto ok = within(kBreakRange, static_cast<double>(v.focus->break_minutes)); !ok) return ok;
            work.focus = *v.focus;
        }
        if (v.sound) {
            if (auto ok = within(kVolumeRange, static_cast<double>(v.sound->volume)); !ok) return ok;
            work.sound = *v.sound;
        }
        if (v.ocr_enabled) work.ocr.enabled = *v.ocr_enabled;
        if (v.allow_low_ram) work.hardware.allow_low_ram = *v.allow_low_ram;
        if (v.pause) {
            if (auto ok = within(kActiveBreakRange, static_cast<double>(v.pause->minutes)); !ok) return ok;
            work.pause = *v.pause;
        }
        if (v.shortcut) {
            // The canonical text is stored, not what was typed. Text that can't be read is refused
            // even with the shortcut off, while blank text is refused only with it on.
            auto keys = rules.neighbours.parse_shortcut(v.shortcut->keys);
            if (keys) {
                work.shortcut.keys = *keys;
            } else if (v.shortcut->enabled || !trim_unicode(v.shortcut->keys).empty()) {
                return std::unexpected(keys.error());
            }
            // Switched off and emptied: the last combination stays.
            work.shortcut.enabled = v.shortcut->enabled;
        }
        if (v.language) work.ui.language = *v.language;
        return {};
    }
};

}  // namespace

// The error_code form of is_directory doesn't throw for a path that can't be examined; it answers
// false, and the folder counts as not found. with_fallbacks is what lets Merge call the neighbours
// without testing them.
ApplyRules ApplyRules::standard(SettingsNeighbours neighbours) {
    ApplyRules r;
    r.is_directory = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_directory(p, ec);
    };
    r.on_network_mount = [](const fs::path& p) { return platform::on_network_mount(p); };
    r.neighbours = neighbours.with_fallbacks();
    return r;
}

// Returns the time without surrounding blanks, so " 08:30 " gives "08:30". The label opens the
// error message and tells the user which field is meant.
std::expected<std::string, std::string> validate_hhmm(std::string_view label, std::string_view value) {
    const std::string_view t = trim_unicode(value);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length test comes first and guards the indexing after it. It also demands two-digit
    // hours: "8:30" has four characters and is refused.
    if (t.size() == 5 && digit(t[0]) && digit(t[1]) && t[2] == ':' && digit(t[3]) && digit(t[4])) {
        const int h = (t[0] - '0') * 10 + (t[1] - '0');
        const int m = (t[3] - '0') * 10 + (t[4] - '0');
        // The digits alone would let "24:00" or "12:60" through.
        if (h <= 23 && m <= 59) return std::string(t);
    }
    return std::unexpected(fill(pick("{}: scrivi l'ora come HH:MM (per esempio 08:30).",
                                     "{}: write the time as HH:MM (for example 08:30)."),
                                {label}));
}

bool is_unc_path(std::string_view path) { return platform::is_network_path_text(path); }

// Returns the folders to store, in the order given, without blanks or repeats. The first entry
// that breaks a rule fails the whole list. Relative paths are accepted in a portable setup, and
// they skip the tests for a network mount and for existence, which need an absolute path.
std::expected<std::vector<fs::path>, std::string> validate_search_roots(const std::vector<fs::path>& stored,
                                                                        const std::vector<std::string>& roots,
                                                                        bool portable, const ApplyRules& rules) {
    std::vector<fs::path> accepted;
    for (const auto& entry : roots) {
        const std::string t = trimmed(entry);
        if (t.empty()) continue;
        if (has_two_dot_component(t)) {
            return std::unexpected(std::string(pick("Cerca nel computer: il percorso non può contenere \"..\".",
                                                    "Search this computer: the path can't contain \"..\".")));
        }
        const fs::path p(t);
        if (is_unc_path(t) || (p.is_absolute() && rules.on_network_mount(p))) {
            return std::unexpected(std::string(pick("Cerca nel computer: le cartelle di rete non si possono usare.",
                                                    "Search this computer: network folders can't be used.")));
        }
        if (!portable && !p.is_absolute()) {
            return std::unexpected(fill(pick("Cerca nel computer: scrivi il percorso completo di {}.",
                                             "Search this computer: write the full path of {}."),
                                        {t}));
        }
        // A folder that is already stored need not exist now. Without this, one missing drive, or
        // a list made on another computer, would block saving any other setting.
        const bool known = std::any_of(stored.begin(), stored.end(), [&](const fs::path& s) { return same_folder(s, p); });
        if (!known && p.is_absolute() && !rules.is_directory(p)) {
            return std::unexpected(fill(pick("Cerca nel computer: non trovo la cartella {}.",
                                             "Search this computer: I can't find the folder {}."),
                                        {t}));
        }
        // Compared by same_folder rather than by text; the spelling that came first is kept.
        if (std::none_of(accepted.begin(), accepted.end(), [&](const fs::path& a) { return same_folder(a, p); })) {
            accepted.push_back(p);
        }
    }
    // Counted after blanks and repeats are gone, so eleven entries with one repeated still pass.
    if (accepted.size() > 10) {
        return std::unexpected(fill(pick("Cerca nel computer: al massimo {} cartelle in più.",
                                         "Search this computer: {} extra folders at most."),
                                    {"10"}));
    }
    return accepted;
}

// Decides which computer the absolute folders of a portable setup belong to, since such paths make
// sense only on the machine where they were chosen. No value means there is nothing to tie to a
// machine. The error means that folders of two computers would end up in one list.
std::expected<std::optional<std::string>, std::string> search_roots_machine(const SearchConfig& stored,
                                                                            const std::vector<fs::path>& roots,
                                                                            bool portable, const std::string& machine) {
    if (!portable) return std::nullopt;
    std::vector<fs::path> absolute;
    for (const auto& r : roots) {
        if (r.is_absolute()) absolute.push_back(r);
    }
    // Relative folders travel with the program, so a list made up only of them has no owner.
    if (absolute.empty()) return std::nullopt;
    if (!stored.roots_machine) return machine;
    // Relative stored folders are left out of the comparison because they say nothing about the
    // owner.
    auto among_stored = [&](const fs::path& p) {
        return std::any_of(stored.roots.begin(), stored.roots.end(),
                           [&](const fs::path& s) { return s.is_absolute() && same_folder(s, p); });
    };
    // Keeping or removing folders doesn't change the owner. Say computer A stored /x and /y, and
    // this is B: submitting just /x keeps "A". Submitting /x and a new /z goes on to the error
    // below, which names /x.
    if (*stored.roots_machine == machine || std::all_of(absolute.begin(), absolute.end(), among_stored)) {
        return stored.roots_machine;
    }
    std::string others;
    for (const auto& p : absolute) {
        if (!among_stored(p)) continue;
        if (!others.empty()) others += ", ";
        others += path_display(p);
    }
    // None of the submitted folders came from the stored list, so the old ones have all been
    // replaced. In the same example, submitting /z alone makes B the owner.
    if (others.empty()) return machine;
    return std::unexpected(fill(pick("Cerca nel computer: {} sono cartelle di un altro computer. Toglile prima di "
                                     "aggiungerne di nuove.",
                                     "Search this computer: {} are folders of another computer. Remove them before "
                                     "adding new ones."),
                                {others}));
}

// Does the checks and the merge without touching the store. The result rests on the snapshot, so
// it can be out of date by the time it is saved.
std::expected<Config, std::string> validate_and_merge(const ApplyInputs& in, const ApplyRules& rules) {
    Merge m{in, rules, in.snapshot};
    // The order decides which message the user sees when several sections are wrong. A new section
    // has to be added to this list or it won't run.
    for (auto step : {&Merge::organizer, &Merge::watch, &Merge::reminders_and_pet, &Merge::personality,
                      &Merge::search, &Merge::the_rest}) {
        if (auto ok = (m.*step)(); !ok) return std::unexpected(ok.error());
    }
    // A member of a local object isn't moved on return by itself; without std::move the whole
    // Config would be copied.
    return std::move(m.work);
}

// The checks run before the update, so the disk and the neighbours aren't consulted while the save
// lock is held.
std::expected<Config, std::string> apply_settings(const ApplyInputs& in, const ApplyRules& rules,
                                                  SettingsStore& settings) {
    auto work = validate_and_merge(in, rules);
    if (!work) return std::unexpected(work.error());
    // Under the save lock: what the model commands, the graphics fallback, the
    // model proposal and start with the computer wrote meanwhile survives.
    auto saved = settings.update(pick("le impostazioni", "the settings"), [&](Config& current) {
        // Starts from the merged result and takes back the fields that others write. If gpu_failed
        // was false in the snapshot and turned true since, it stays true. A field that gains a
        // writer outside this page must join the list, or the snapshot's older value replaces it.
        Config next = *work;
        next.model = current.model;
        next.llm.ctx_size = current.llm.ctx_size;
        next.llm.gpu_failed = current.llm.gpu_failed;
        next.hardware.model_proposed = current.hardware.model_proposed;
        next.system.autostart_proposed = current.system.autostart_proposed;
        next.system.autostart_wanted = current.system.autostart_wanted;
        current = std::move(next);
    });
    if (!saved) return std::unexpected(saved.error().message);
    return *saved;
}

}  // namespace norvik
