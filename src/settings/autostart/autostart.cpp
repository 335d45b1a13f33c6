/*
 * Reads and changes the system entry that starts the program at login, and turns the outcome into
 * user sentences and a JSON record. Everything hangs on the handle: a null one means the feature
 * does not exist in this run, and a reason inside it means the entry cannot be switched on from
 * this folder. Whether the entry is on is not remembered here but read from the system each time.
 * A failed reading is logged and counts as off, while a failed change goes back to the caller as
 * an AutostartError.
 */
#include "settings/autostart/autostart.h"

#include "core/log.h"
#include "core/text_util.h"

namespace norvik {
namespace {

constexpr std::string_view kReadTarget = "norvik_lib::autostart";

}  // namespace

std::optional<AutostartHandle> build_autostart_handle(const std::filesystem::path& executable, bool portable,
                                                      bool demo) {
    // A portable or demo run would leave an entry behind that points at a
    // stick or at sample data.
    if (portable || demo) return std::nullopt;
    AutostartHandle h;
    h.entry = {"Norvik", executable, {}};
    // Determined once, here; the functions below rely on this stored answer and do not check the
    // folder again.
    h.reason = platform::start_entry_blocked(executable);
    return h;
}

// The reason stands alone under the settings page's switch and after the
// refusal's colon: it opens with the program's name to read well in both.
std::string start_block_text(platform::StartBlock reason) {
    switch (reason) {
        case platform::StartBlock::temporary_folder:
            return std::string(pick("Norvik è in una cartella temporanea, che il sistema svuota: spostala in una "
                                    "cartella stabile.",
                                    "Norvik is in a temporary folder, which the system empties: move it to a permanent "
                                    "folder."));
        case platform::StartBlock::removable_drive:
            return std::string(pick("Norvik è su un disco rimovibile, che all'accesso potrebbe non esserci.",
                                    "Norvik is on a removable drive, which may not be there when you log in."));
        case platform::StartBlock::unusable_path:
            return std::string(pick("Norvik è in una cartella il cui percorso contiene caratteri che l'avvio automatico "
                                    "non sa leggere: spostala in una cartella dal nome semplice.",
                                    "Norvik is in a folder whose path holds characters the automatic start can't read: "
                                    "move it to a folder with a plain name."));
    }
    // Reached only by a value outside the enum.
    return {};
}

// The text is picked when asked for, not when the error is made. not_available has a fixed
// sentence and ignores detail; the other two kinds place detail after the colon.
std::string AutostartError::text() const {
    switch (kind) {
        case Kind::not_available:
            return std::string(pick("L'avvio con il sistema non c'è nella versione portatile: lascerebbe tracce su "
                                    "questo computer.",
                                    "Starting with the computer isn't available in the portable version: it would "
                                    "leave traces on this computer."));
        case Kind::not_from_here:
            return fill(pick("Da qui non posso partire da sola con il computer: {}",
                             "From here I can't start on my own with the computer: {}"),
                        {detail});
        case Kind::system_refused:
            return fill(pick("Il sistema non mi lascia cambiare l'avvio automatico: {}",
                             "The system won't let me change the automatic start: {}"),
                        {detail});
    }
    return detail;
}

// False can mean off, not available or not readable. A caller that must tell these apart reads the
// entry itself, as repair_autostart does.
bool autostart_enabled(const AutostartHandle* handle) {
    if (!handle) return false;
    auto reading = platform::read_start_entry(handle->entry);
    if (!reading) {
        log::get(kReadTarget)->warn("avvio con il sistema: lettura non riuscita: {}", reading.error());
        return false;
    }
    return reading->enabled;
}

std::expected<void, AutostartError> set_autostart_entry(const AutostartHandle* handle, bool enable) {
    using Kind = AutostartError::Kind;
    if (!handle) return std::unexpected(AutostartError{Kind::not_available, {}});
    // The reason blocks only switching on, so an existing entry can still be removed from a folder
    // the program could not start from.
    if (enable && handle->reason) {
        return std::unexpected(AutostartError{Kind::not_from_here, start_block_text(*handle->reason)});
    }
    auto done = enable ? platform::enable_start_entry(handle->entry) : platform::disable_start_entry(handle->entry);
    if (!done) return std::unexpected(AutostartError{Kind::system_refused, done.error()});
    return {};
}

// available and blocked are independent: a run from a temporary folder is available with a blocked
// text, while a null handle gives available false, enabled false and no text. It reads the system
// entry, so set_autostart runs it on the blocking pool.
AutostartStatus autostart_view(const AutostartHandle* handle) {
    AutostartStatus s;
    s.available = handle != nullptr;
    s.enabled = autostart_enabled(handle);
    if (handle && handle->reason) s.blocked = start_block_text(*handle->reason);
    return s;
}

nlohmann::ordered_json write_autostart_status(const AutostartStatus& status) {
    nlohmann::ordered_json j;
    j["available"] = status.available;
    j["enabled"] = status.enabled;
    // The key is written even without a reason, as null, so the record has the same three members
    // in each case.
    j["blocked"] = status.blocked ? nlohmann::ordered_json(*status.blocked) : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace norvik
