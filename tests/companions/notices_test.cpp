// The watched folder over a real archive and a real watcher on a folder under
// $HOME: the baseline, the queue, the question and what becomes of each file;
// and the once-a-minute reminder check with its briefing, alerts and repeat.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "archive_fixture.h"
#include "companions/notices/reminder_check.h"
#include "support/log_capture.h"

namespace norvik::companions {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using test::eventually;
namespace fs = std::filesystem;

// Runs the folder watch and the reminder check against a real archive, with the pet, the windows
// and the tidy-up replaced by recorders. In the watch tests a file goes from the watcher to the
// arrivals queue, then to a notice task that asks the user and records a decision in the archive.
// That work happens on other threads, so these tests wait for the queue, the question or the busy
// flag before checking the outcome. The reminder tests call the check directly and move the clock
// by hand between runs.
class Watching : public test::CompanionArchive {
protected:
    void SetUp() override {
        // The base set-up comes first, because the lines below use the environment and the
        // download folder it provides.
        CompanionArchive::SetUp();
        env->watch_period = 100ms;
        env->busy_retry = 1ms;
        // Stands in for the tidy-up. The call is recorded before the busy answer is chosen, so
        // refused attempts are counted in tidied too.
        env->tidy.begin_tidy_up = [this](const std::vector<fs::path>& paths, bool quiet) {
            std::lock_guard lock(tidy_mutex);
            EXPECT_TRUE(quiet);
            tidied.push_back(paths);
            if (busy_answers > 0) {
                --busy_answers;
                return TidyStart::busy;
            }
            return TidyStart::started;
        };
        fs::create_directories(*downloads);
    }

    Notices& notices() { return *states.find<Notices>(); }

    // Only changes the settings: start_folder_watch must be called afterwards for the folder to be
    // watched. Without a folder the watch falls back to Downloads.
    void enable_watch(std::optional<fs::path> folder = std::nullopt) {
        ASSERT_TRUE(settings->update("test", [&](Config& c) {
            c.watch.enabled = true;
            c.watch.folder = folder;
        }));
    }

    // A settled file: its time well in the past, as the watcher wants it.
    static void settled_file(const fs::path& p, const std::string& content = "%PDF-1.7 contenuto") {
        test::write_file(p, content);
        // The time is set after writing, since writing the content would make the file look new
        // again.
        fs::last_write_time(p, fs::file_time_type::clock::now() - 1h);
    }

    std::vector<fs::path> queued() {
        // The watcher adds arrivals from elsewhere, so the queue is copied under its lock and the
        // tests compare the copy.
        std::lock_guard lock(notices().arrivals_mutex);
        return notices().arrived;
    }

    std::optional<std::string> decision(const fs::path& p) {
        auto locked = store->lock();
        auto st = locked->prepare("SELECT decision FROM watch_seen WHERE path = ?1");
        // A failed query and a path with no row both give nullopt, so a test expecting nullopt
        // cannot tell them apart.
        if (!st || !st->bind(1, path_text(p))) return std::nullopt;
        auto has = st->step();
        if (!has || !*has) return std::nullopt;
        return st->row().text(0);
    }

    // The queue taken as a 5-second tick would, then the notice started.
    std::vector<fs::path> take_and_offer() {
        // Six seconds is past the five seconds of quiet the queue asks for.
        advance(6s);
        auto paths = take_ready_arrivals(*env);
        if (!paths) return {};
        // The task is detached and this function returns at once. Callers wait for the question,
        // or for busy to go false, before they check results.
        asio::co_spawn(runtime.io(), watched_folder_notice_task(env, *paths), asio::detached);
        return *paths;
    }

    std::optional<AskQuestion> wait_question() {
        std::optional<AskQuestion> q;
        // The result of the wait is dropped: if no question comes in time, q stays empty and the
        // caller's assertion reports it.
        eventually([&] { return (q = get_pending_ask(states)).has_value(); });
        return q;
    }

    std::mutex tidy_mutex;
    std::vector<std::vector<fs::path>> tidied;
    // How many of the next tidy-up calls are refused as busy before one is accepted.
    int busy_answers = 0;
};

TEST_F(Watching, PresentFilesAreBaselineANewOneIsOfferedAndTidied) {
    const fs::path old_file = *downloads / "vecchia bolletta.pdf";
    // These two files must exist before the watch starts, because only what is already there
    // becomes the baseline.
    settled_file(old_file);
    settled_file(*downloads / "appunti.txt");
    enable_watch();
    start_folder_watch(*env);
    // Checked without waiting: the baseline is expected to be recorded by the time
    // start_folder_watch returns.
    EXPECT_EQ(decision(old_file), "baseline");
    EXPECT_EQ(decision(*downloads / "appunti.txt"), std::nullopt) << "only the watched extensions";

    // The upper-case extension shows that extensions match whatever their case.
    const fs::path arrived = *downloads / "Fattura 2026-03.PDF";
    settled_file(arrived);
    ASSERT_TRUE(eventually([&] { return queued().size() == 1; }));
    EXPECT_EQ(queued().front(), arrived);

    // Not yet quiet for 5 s, then quiet but the pet busy: nothing.
    EXPECT_FALSE(take_ready_arrivals(*env));
    // A refused take leaves the queue as it was, so the same file is still there once the pet is
    // free.
    pet.free = false;
    advance(6s);
    EXPECT_FALSE(take_ready_arrivals(*env));
    pet.free = true;

    ASSERT_EQ(take_and_offer(), std::vector<fs::path>{arrived});
    // Taking the arrivals sets busy, and the end of the notice clears it. Until then no other
    // batch is handed out.
    EXPECT_TRUE(notices().busy.load());
    const auto q = wait_question();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->text, "È arrivato Fattura 2026-03.PDF nei Download: lo riordino?");
    ASSERT_EQ(q->actions.size(), 3u);
    EXPECT_EQ(q->actions[2].label, "Non chiedere più");
    // The file is marked as asked while the question is still open. Only an answer replaces that
    // mark, which is why unanswered files stay "asked".
    EXPECT_EQ(decision(arrived), "asked");
    EXPECT_TRUE(pet.has("play|curious|4000"));
    ASSERT_TRUE(answer_ask(states, q->id, "yes"));
    ASSERT_TRUE(eventually([&] { return !notices().busy.load(); }));
    EXPECT_EQ(decision(arrived), "accepted");
    EXPECT_EQ(decision(old_file), "baseline");
    std::lock_guard lock(tidy_mutex);
    ASSERT_EQ(tidied.size(), 1u);
    EXPECT_EQ(tidied[0], std::vector<fs::path>{arrived});
}

TEST_F(Watching, SeveralInAChosenFolderAndNeverAskAgain) {
    const fs::path folder = dir.path() / "Posta in arrivo dalla banca e dal commercialista";
    fs::create_directories(folder);
    enable_watch(folder);
    start_folder_watch(*env);
    settled_file(folder / "a.pdf");
    settled_file(folder / "b.pdf");
    ASSERT_TRUE(eventually([&] { return queued().size() == 2; }));
    ASSERT_EQ(take_and_offer().size(), 2u);
    const auto q = wait_question();
    ASSERT_TRUE(q);
    // The folder name has 48 characters and is cut to 40: the first 35, an ellipsis and the last
    // 4.
    EXPECT_EQ(q->text, "Sono arrivati 2 file in Posta in arrivo dalla banca e dal c…ista: li riordino?");
    ASSERT_TRUE(answer_ask(states, q->id, "never"));
    ASSERT_TRUE(eventually([&] { return !notices().busy.load(); }));
    // "never" does more than decline this batch: it marks both files, turns the setting off in
    // memory and on disk, and stops the watcher.
    EXPECT_EQ(decision(folder / "a.pdf"), "declined");
    EXPECT_EQ(decision(folder / "b.pdf"), "declined");
    EXPECT_FALSE(settings->current().watch.enabled);
    EXPECT_NE(test::read_file(dir.path() / "config.json").find("\"enabled\": false"), std::string::npos);
    {
        std::lock_guard lock(notices().watcher_mutex);
        EXPECT_FALSE(notices().watcher) << "the watcher stopped";
    }
    EXPECT_TRUE(pet.has("notify|info|7000|Va bene, non guardo più quella cartella."));
}

TEST_F(Watching, UnansweredUnshownAndBusyTidyUpsStayAsked) {
    enable_watch();
    start_folder_watch(*env);
    // A short wait lets the question run out by itself, with nobody answering.
    ask->answer_wait = 50ms;
    const fs::path first = *downloads / "primo.pdf";
    settled_file(first);
    ASSERT_TRUE(eventually([&] { return queued().size() == 1; }));
    take_and_offer();
    // Both conditions are needed: the notice must have ended, and the window must have been told
    // to close.
    ASSERT_TRUE(eventually([&] { return !notices().busy.load() && windows->count("wisp://ask-close") == 1; }));
    EXPECT_EQ(decision(first), "asked");

    // The window cannot be made: the pet tells the user to drag the file.
    windows->fail_with = "nessun display";
    const fs::path second = *downloads / "secondo.pdf";
    settled_file(second);
    ASSERT_TRUE(eventually([&] { return queued().size() == 1; }));
    take_and_offer();
    ASSERT_TRUE(eventually([&] { return !notices().busy.load(); }));
    EXPECT_TRUE(pet.has("notify|info|12000|È arrivato secondo.pdf nei Download: se vuoi riordinarlo, trascinalo su di me."));
    EXPECT_EQ(decision(second), "asked");
    // Window creation has to work again, or the next file would get the spoken message instead of
    // a question.
    windows->fail_with.clear();

    // "Riordina" while a reading runs the whole time.
    ask->answer_wait = 60s;
    // As many refusals as the task makes attempts. The count of 100 checked below shows that it
    // then gives up, since one more call would have been accepted. The retry pause of 1 ms keeps
    // this quick.
    busy_answers = 100;
    const fs::path third = *downloads / "terzo.pdf";
    settled_file(third);
    ASSERT_TRUE(eventually([&] { return queued().size() == 1; }));
    take_and_offer();
    auto q = wait_question();
    ASSERT_TRUE(q);
    ASSERT_TRUE(answer_ask(states, q->id, "yes"));
    ASSERT_TRUE(eventually([&] { return !notices().busy.load(); }));
    // The user said yes, but nothing was tidied, so the file must not be recorded as accepted.
    EXPECT_EQ(decision(third), "asked");
    EXPECT_TRUE(pet.has("say|info|12000|Ero occupata"));
    {
        std::lock_guard lock(tidy_mutex);
        EXPECT_EQ(tidied.size(), 100u);
    }

    // A file gone before its notice: no question at all.
    const fs::path gone = *downloads / "sparito.pdf";
    settled_file(gone);
    ASSERT_TRUE(eventually([&] { return queued().size() == 1; }));
    // Removed only after it was queued, so the notice itself has to find out that the file is
    // gone.
    fs::remove(gone);
    const auto asked_before = windows->created_count();
    take_and_offer();
    ASSERT_TRUE(eventually([&] { return !notices().busy.load(); }));
    EXPECT_EQ(windows->created_count(), asked_before);
}

TEST_F(Watching, NetworkMissingAndArchiveOffFolders) {
    enable_watch(fs::path("//server/condivisa"));
    {
        test::LogCapture log({"norvik_lib::notices"});
        start_folder_watch(*env);
        EXPECT_TRUE(log.contains("cartella sorvegliata di rete ignorata: //server/condivisa"));
    }
    EXPECT_TRUE(pet.has("say|error|8000|Non posso sorvegliare una cartella di rete"));
    EXPECT_TRUE(pet.has("sound|error"));
    {
        std::lock_guard lock(notices().watcher_mutex);
        EXPECT_FALSE(notices().watcher);
    }
    // Forgets the lines about the network folder, so the next check sees only what the missing
    // folder causes.
    pet.clear();

    // A chosen folder that is not there: the watch runs and its first scan
    // makes the pet say why.
    enable_watch(dir.path() / "Sparita");
    start_folder_watch(*env);
    ASSERT_TRUE(eventually([&] { return pet.has("say|error|8000|Non riesco a guardare la cartella Sparita: non c'è più."); }));

    // The archive off: no watch.
    env->store.reset();
    test::LogCapture log({"norvik_lib::notices"});
    start_folder_watch(*env);
    EXPECT_TRUE(log.contains("cartella sorvegliata spenta: l'archivio non è disponibile"));
    std::lock_guard lock(notices().watcher_mutex);
    // Starting without an archive must leave no watcher, even though the start before it was for a
    // chosen folder.
    EXPECT_FALSE(notices().watcher);
}

TEST_F(Watching, QueueTakesTwoHundredAndWaitsForQuiet) {
    Notices& n = notices();
    std::vector<fs::path> paths;
    for (int i = 0; i < 250; ++i) paths.push_back(*downloads / ("f" + std::to_string(i) + ".pdf"));
    // The two batches hold 0 to 99 and 50 to 249. That is 300 entries with 50 repeats, so 250 are
    // queued.
    add_arrived_paths(n, std::vector<fs::path>(paths.begin(), paths.begin() + 100), steady);
    add_arrived_paths(n, std::vector<fs::path>(paths.begin() + 50, paths.end()), steady);  // repeats are not queued twice
    EXPECT_EQ(queued().size(), 250u);
    advance(4s);
    EXPECT_FALSE(take_ready_arrivals(*env));
    // This makes exactly 5 s since the last arrival, and the limit itself already counts as quiet.
    advance(1s);
    auto first = take_ready_arrivals(*env);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 200u);
    EXPECT_EQ(first->front(), paths.front());
    EXPECT_FALSE(take_ready_arrivals(*env)) << "one notice at a time";
    // No notice task was started here, so the test clears the flag that the end of a notice would
    // clear. The remaining 50 are then ready at once, with no new wait.
    n.busy = false;
    auto rest = take_ready_arrivals(*env);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->size(), 50u);
    n.busy = false;

    // Arrivals less than 5 s apart: taken once the queue is 30 s old.
    for (int i = 0; i < 7; ++i) {
        // The arrivals come at 0, 4, ... 24 s and are checked 4 s later, so the queue is never
        // quiet for 5 s and is at most 28 s old. These paths were taken earlier, which does not
        // stop them from being queued again.
        add_arrived_paths(n, {paths[i]}, steady);
        advance(4s);
        EXPECT_FALSE(take_ready_arrivals(*env)) << i;
    }
    advance(2s);
    // The queue is now 30 s old, and this arrival has had no quiet time at all. Age alone lets the
    // batch go, with the newcomer in it: 7 + 1 = 8.
    add_arrived_paths(n, {paths[9]}, steady);
    auto old = take_ready_arrivals(*env);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->size(), 8u);
}

// Adds reminders straight to the archive and reads back what the pet said. The tests drive the
// clock, the user's idle time and the pet's freedom themselves, so a run of the check depends only
// on the state they set.
class Reminding : public test::CompanionArchive {
protected:
    void add(const std::string& date, std::optional<std::string> time, const std::string& text) {
        ASSERT_TRUE(store->insert_reminder(date, time ? std::optional<std::string_view>(*time) : std::nullopt, text,
                                           ReminderOrigin::manual));
    }
    std::vector<std::string> said() {
        std::vector<std::string> out;
        for (const auto& l : pet.lines()) {
            // Sounds and animations are left out, so the size of the result is the number of
            // spoken messages.
            if (l.starts_with("notify|") || l.starts_with("say|")) out.push_back(l);
        }
        return out;
    }
};

TEST_F(Reminding, BriefingOnceThenOneAlertPerRunThenOneRepeat) {
    // Monday 9 March 2026, 09:00.
    add("2026-03-09", std::nullopt, "Pagare l'affitto");
    add("2026-03-09", "15:00", "Dentista");
    add("2026-03-10", std::nullopt, "Bolletta del gas");
    add("2026-03-05", std::nullopt, "Rinnovo scaduto");
    check_reminders_and_brief(env);
    // The briefing covers today and tomorrow only. The overdue reminder is missing from it and is
    // told by the next run.
    const std::string brief = "Buongiorno. Oggi: Pagare l'affitto e Dentista alle 15:00 Domani: Bolletta del gas";
    ASSERT_EQ(said().size(), 1u);
    // The display time is computed from the length in octets, so the accented or plain spelling of
    // the text matters here.
    EXPECT_EQ(said()[0], "notify|info|" + std::to_string(brief_ttl_ms(brief.size())) + "|" + brief);
    // The archive keeps the day of the last briefing, which is how a later run on the same day
    // knows not to brief again.
    EXPECT_EQ(store->get_meta()->value_or(""), "2026-03-09");

    // Next runs: one reminder each, the overdue one first; the briefed ones
    // are not told again; the 15:00 one waits for its hour.
    pet.clear();
    check_reminders_and_brief(env);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(said()[0], "notify|info|12000|È scaduto il 05/03: Rinnovo scaduto");
    pet.clear();
    check_reminders_and_brief(env);
    // The message after << is evaluated only if the check fails, so said()[0] is not reached on an
    // empty list.
    EXPECT_TRUE(said().empty()) << said()[0];

    // A timed reminder gets its alert at its own hour even though the briefing has already named
    // it.
    set_now(year_month_day{2026y, March, 9d}, 15, 0);
    check_reminders_and_brief(env);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(said()[0], "notify|info|12000|Promemoria delle 15:00: Dentista");
    EXPECT_TRUE(pet.has("sound|reminder"));

    // Not confirmed: told once more at least 600 s later, never a third time.
    pet.clear();
    advance(599s);
    check_reminders_and_brief(env);
    EXPECT_TRUE(said().empty());
    // 599 + 1 = 600 s: the repeat is due at the limit itself, not after it.
    advance(1s);
    check_reminders_and_brief(env);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(said()[0], "notify|info|12000|Promemoria delle 15:00: Dentista");
    pet.clear();
    advance(700s);
    check_reminders_and_brief(env);
    // The overdue reminder was not confirmed either, yet neither late run tells it again.
    EXPECT_TRUE(said().empty());
}

TEST_F(Reminding, QuietWhenAwayBusyOffOrBeforeTheHour) {
    add("2026-03-09", std::nullopt, "Oggi");
    set_now(year_month_day{2026y, March, 9d}, 8, 0);  // before 08:30
    check_reminders_and_brief(env);
    // Idle time is in seconds. At 500 the user counts as away, at 5 as present.
    idle = 500;
    set_now(year_month_day{2026y, March, 9d}, 10, 0);
    check_reminders_and_brief(env);
    idle = 5;
    pet.free = false;
    check_reminders_and_brief(env);
    EXPECT_TRUE(said().empty());
    // Runs that say nothing must not record the day, or the morning's briefing would be lost.
    EXPECT_EQ(store->get_meta()->value_or("none"), "none");

    // The archive off: nothing said, nothing logged.
    pet.free = true;
    // The archive is set aside, not closed, so the same one can be put back for the last part.
    auto kept = std::exchange(env->store, nullptr);
    test::LogCapture log({"norvik_lib::notices"});
    check_reminders_and_brief(env);
    EXPECT_TRUE(said().empty());
    EXPECT_EQ(log.text(), "");
    env->store = kept;

    // Without the briefing, the alert comes at once.
    ASSERT_TRUE(settings->update("test", [](Config& c) { c.reminders.morning_brief = false; }));
    check_reminders_and_brief(env);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(said()[0], "notify|info|12000|Oggi scade: Oggi");
    // An alert is not a briefing and leaves the recorded day untouched.
    EXPECT_EQ(store->get_meta()->value_or("none"), "none");
}

TEST_F(Reminding, WhileThePetCannotSpeakOnlyTheIdleTimeIsNoted) {
    // Monday's briefing is given; the first of the run needs no absence.
    add("2026-03-10", std::nullopt, "Bolletta del gas");
    EXPECT_TRUE(reminders_check_wanted(*env));
    check_reminders_and_brief(env);
    ASSERT_EQ(said().size(), 1u);
    pet.clear();

    // Tuesday 09:00, the pet hidden and the user away for five hours: the
    // blocking run is not wanted, yet the absence is remembered...
    set_now(year_month_day{2026y, March, 10d}, 9, 0);
    pet.free = false;
    // 18,000 s is the five hours of absence.
    idle = 18'000;
    // This call matters for more than its result: it also notes the long idle time. Without it,
    // the later idle time of 5 s would not be seen as a return.
    EXPECT_FALSE(reminders_check_wanted(*env));
    // ...so the user's return opens Tuesday's briefing.
    pet.free = true;
    idle = 5;
    EXPECT_TRUE(reminders_check_wanted(*env));
    check_reminders_and_brief(env);
    ASSERT_EQ(said().size(), 1u);
    // The message is what follows the last bar, so the display time is not compared here.
    EXPECT_EQ(said()[0].substr(said()[0].rfind('|') + 1), "Buongiorno. Oggi: Bolletta del gas");
    EXPECT_EQ(store->get_meta()->value_or(""), "2026-03-10");

    // The archive off: never wanted.
    auto kept = std::exchange(env->store, nullptr);
    EXPECT_FALSE(reminders_check_wanted(*env));
    env->store = kept;
}

TEST_F(Reminding, ANoticeWithADocumentAsksAndOpensIt) {
    std::vector<std::int64_t> opened;
    std::mutex opened_mutex;
    // The returned text is the reason for a failure, which the pet then says. The list and its
    // mutex are captured by reference, so the test waits for that message before it reads them.
    env->tidy.open_archived_document = [&](std::int64_t id) -> asio::awaitable<std::optional<std::string>> {
        std::lock_guard lock(opened_mutex);
        opened.push_back(id);
        co_return std::optional<std::string>("Non riesco ad aprirlo.");
    };
    DueReminder r;
    r.id = 4;
    r.due_date = year_month_day{2026y, March, 9d};
    r.text = "Rinnovo polizza";
    r.document_id = 77;
    r.folder = "Assicurazioni";
    // Called directly, without the check. Because the reminder has a document, the notice becomes
    // a question with an open button.
    tell_reminder(env, r, ToldLevel::day, true);
    std::optional<AskQuestion> q;
    ASSERT_TRUE(eventually([&] { return (q = get_pending_ask(states)).has_value(); }));
    EXPECT_EQ(q->text, "Oggi scade: Rinnovo polizza (Assicurazioni)");
    ASSERT_EQ(q->actions.size(), 2u);
    EXPECT_EQ(q->actions[0], (AskAction{"open", "Apri documento"}));
    ASSERT_TRUE(answer_ask(states, q->id, "open"));
    // The document could not be opened: the pet says why, with the error sound.
    ASSERT_TRUE(eventually([&] { return pet.has("say|error|6000|Non riesco ad aprirlo."); }));
    EXPECT_TRUE(pet.has("sound|error"));
    {
        std::lock_guard lock(opened_mutex);
        EXPECT_EQ(opened, std::vector<std::int64_t>{77});
    }
    {
        std::lock_guard lock(states.find<Notices>()->repeats_mutex);
        // The answer alone confirms the notice, even though opening the document failed.
        EXPECT_TRUE(states.find<Notices>()->reminder_repeats.empty()) << "an answered notice is confirmed";
    }

    // Left unanswered, a notice of the day is kept for its one repeat.
    ask->answer_wait = 50ms;
    tell_reminder(env, r, ToldLevel::day, true);
    ASSERT_TRUE(eventually([&] {
        // The lock is taken anew for each poll, so the notice task can get it in between and add
        // its entry.
        std::lock_guard lock(states.find<Notices>()->repeats_mutex);
        return states.find<Notices>()->reminder_repeats.size() == 1;
    }));
}

}  // namespace
}  // namespace norvik::companions
