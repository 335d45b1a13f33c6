/*
 * Builds the sentences, Italian and English together, that tell the user a skin was refused or set
 * aside. A set-aside notice is filled in two rounds: first the cause with its seconds, then that
 * finished text as the opening of a sentence saying where the skin is.
 */
#include "pet/skin/skin_notice.h"

#include "core/text_util.h"

namespace norvik::pet {
namespace {

constexpr BiText kRefused{"Non posso indossare la tua skin ({}): la lascio in {} e uso quella di serie.",
                          "I can't wear your skin ({}): I'm leaving it in {} and wearing the standard one."};
// No full stop here, nor in the next two: the text goes into the first gap of kMoved or kNotMoved,
// which go on with a colon.
constexpr BiText kLate{"La tua skin non si è disegnata entro {} s", "Your skin didn't draw within {} s"};
constexpr BiText kStuck{"Con la tua skin la mia pagina non rispondeva da {} s",
                        "With your skin my page stopped answering for {} s"};
constexpr BiText kBusy{"La tua skin teneva la mia pagina troppo occupata (un fotogramma ogni {} s)",
                       "Your skin kept my page too busy (one frame every {} s)"};
constexpr BiText kMoved{"{}: l'ho spostata in {} e uso quella di serie.",
                        "{}: I moved it to {} and I'm wearing the standard one."};
constexpr BiText kNotMoved{"{}: non sono riuscita a spostarla da {}, ma uso quella di serie.",
                           "{}: I couldn't move it from {}, but I'm wearing the standard one."};

}  // namespace

BiString refused_skin_notice(const std::filesystem::path& folder, const BiString& reason) {
    return fill_both(kRefused, {reason, folder.string()});
}

BiString set_aside_skin_notice(SkinSetAside why, std::chrono::seconds seconds, const std::filesystem::path& folder,
                               const std::optional<std::filesystem::path>& aside) {
    // Whatever is neither late nor stuck gets the busy text, so a new reason needs its own branch
    // here.
    const BiText& cause = why == SkinSetAside::late ? kLate : why == SkinSetAside::stuck ? kStuck : kBusy;
    const BiString what = fill_both(cause, {std::to_string(seconds.count())});
    if (aside) return fill_both(kMoved, {what, aside->string()});
    return fill_both(kNotMoved, {what, folder.string()});
}

}  // namespace norvik::pet
