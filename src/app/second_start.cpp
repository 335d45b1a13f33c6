#include "app/second_start.h"

#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::app {
namespace {

constexpr BiText kRunningCopyUnreachable{
    "una copia è già aperta ma non riesco a raggiungerla ({}). Se non la vedi, chiudila dal monitor di sistema e "
    "riapri Norvik.",
    "a copy is already open but I can't reach it ({}). If you can't see it, end it in the system monitor and start "
    "Norvik again."};
// A copy hearing other starts runs and is well: nothing to end.
constexpr BiText kRunningCopyBusy{
    "una copia è già aperta ma è occupata con altre aperture: riapri Norvik tra un momento.",
    "a copy is already open but it's busy with other starts: start Norvik again in a moment."};
constexpr BiText kOpenOnAnotherComputer{
    "è già aperta sul computer {} con la stessa cartella dei dati: chiudila lì, poi riaprila qui. Se quel computer "
    "non c'è più, togli il file {} e riapri Norvik.",
    "it's already open on the computer {} with the same data folder: close it there, then start it here. If that "
    "computer is gone for good, remove the file {} and start Norvik again."};

}  // namespace

std::optional<std::string> unreached_copy_text(const platform::InstanceClaim& claim) {
    // The computer's name is what that computer wrote into a shared folder:
    // shown, never obeyed by the terminal or the box.
    if (claim.open_on_host) {
        return fill(kOpenOnAnotherComputer.pick(),
                    {shown_escaped(*claim.open_on_host), shown_escaped(claim.host_lock_file.string())});
    }
    if (claim.first_busy) return std::string(kRunningCopyBusy.pick());
    if (!claim.note.empty()) return fill(kRunningCopyUnreachable.pick(), {claim.note});
    return std::nullopt;
}

}  // namespace norvik::app
