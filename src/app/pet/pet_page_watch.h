#pragma once
// The program's watch over the pet page, held on the main loop: the
// deadline for the first drawing of each skin handed over, then the page's
// answers and its pace for the rest of its life. A skin that has not drawn
// by the deadline, a page that stops answering, or one that draws too
// slowly while busy, is set aside for the shipped skin and the page started
// afresh in a new process (its own may be stuck painting). The shipped skin
// is never set aside, and a skin is set aside once a run: a page with the
// shipped skin that stops answering is only started afresh, and one whose
// first drawing does not come is logged. The user is told once, in the
// bubble, when their skin is refused or set aside, as soon as the pet is
// drawn again.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pet/skin/first_drawing.h"
#include "pet/skin/page_answers.h"
#include "pet/skin/page_pace.h"
#include "pet/skin/skin_files.h"
#include "pet/skin/skin_notice.h"
#include "shell/main_thread.h"

namespace norvik::app {

class App;

class PetPageWatch : public std::enable_shared_from_this<PetPageWatch> {
public:
    explicit PetPageWatch(App& app);

    // From any thread; the work is done on the main loop.
    void served(std::filesystem::path folder, std::vector<pet::RefusedSkin> passed_over = {});
    void drawn();

private:
    bool tick();
    void ask(std::uint64_t number);
    void first_drawing_late(const std::filesystem::path& folder);
    void stuck(const std::filesystem::path& folder);
    void paced(const pet::PagePace::SlowRun& run);
    // Whether the folder holds the shipped skin, or the installed one after
    // it has already been set aside this run.
    bool shipped(const std::filesystem::path& folder) const;
    // The installed skin moved aside off the main loop, then the page
    // started afresh; the user is told why once the pet is drawn again.
    void set_aside_and_restart(pet::SkinSetAside why, std::chrono::seconds seconds);
    // Says each notice not yet said this run.
    void tell_pending();

    App& app_;
    pet::FirstDrawingDeadline deadline_;
    pet::PageAnswers answers_;
    pet::PagePace pace_;
    std::optional<std::filesystem::path> serving_;  // the folder of the skin the page was handed last
    std::unique_ptr<shell::MainLoopTimer> timer_;
    bool set_aside_ = false;
    // Notices for the user, said once the pet is drawn in the language of
    // that moment.
    std::vector<BiString> pending_;
    std::set<BiString> told_;
};

}  // namespace norvik::app
