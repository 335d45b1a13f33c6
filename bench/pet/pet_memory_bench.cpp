// The memory of the program and of each of its processes over a working
// cycle repeated for a long time, for bench/pet/memory.sh (which prepares the
// user, the program's folder and the desktop). Every cycle: 3 to 5 documents
// dropped on the pet, the preview confirmed, one chat request; every third
// cycle the menu's undo, answered in its question window; every fifth the
// settings window opened and closed. Each minute the proportional set size
// (PSS) of every process: this one (the program, assembled as its
// executable assembles it), each web process named by the page it draws, the
// network process, norvik-pdf and llama-server; at the end the least-squares
// slope of each after the first ten minutes, in MB an hour, of its PSS and
// of its own anonymous memory; for the program also what its allocator has
// in blocks in use, which tells memory it keeps from memory it only holds.
//   pet_memory_bench <minutes> <seconds per cycle>
// Run from the program's folder (beside norvik-pdf, llama-server and the
// skin), with HOME and the XDG folders of a prepared user.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <glib.h>

#include "app/app_state.h"
#include "app/application.h"
#include "app/builder.h"
#include "chat/chat_app.h"
#include "chat/chat_turns.h"
#include "desktop/desktop_app.h"
#include "desktop/menu/menu_action.h"
#include "desktop/menu/tool_windows.h"
#include "extract/doc_fixtures.h"
#include "organizer/undo/undo.h"
#include "platform/memory_pools.h"
#include "platform/thread_stack.h"
#include "shell/embedded_assets.h"
#include "shell/engine_defaults.h"
#include "shell/main_thread.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using norvik::app::App;

constexpr auto kStepLimit = 300s;  // one step of a cycle on a busy machine
constexpr auto kSettleMinutes = 10.0;

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- The processes and their memory ----

struct Proc {
    int pid = 0;
    std::string comm;
};

std::vector<Proc> descendants(int root) {
    std::map<int, std::vector<int>> children;
    std::map<int, std::string> comms;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const int pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            const std::string stat = read_text(fs::path("/proc") / e->d_name / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            comms[pid] = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
            std::istringstream rest(stat.substr(close + 2));
            char state = 0;
            int ppid = 0;
            rest >> state >> ppid;
            children[ppid].push_back(pid);
        }
        ::closedir(d);
    }
    std::vector<Proc> out;
    std::vector<int> todo{root};
    while (!todo.empty()) {
        const int p = todo.back();
        todo.pop_back();
        for (int c : children[p]) {
            out.push_back({c, comms[c]});
            todo.push_back(c);
        }
    }
    return out;
}

// A figure of smaps_rollup ("Pss:", "Anonymous:") in MB, or a negative
// number for a process gone.
double rollup_mb(int pid, std::string_view key) {
    std::istringstream in(read_text(fs::path("/proc") / std::to_string(pid) / "smaps_rollup"));
    long kb = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) {
            std::istringstream(line.substr(key.size())) >> kb;
            break;
        }
    }
    return kb < 0 ? -1.0 : static_cast<double>(kb) / 1024.0;
}

double cpu_seconds(int pid) {
    const std::string stat = read_text(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool is_web_process(const Proc& p) { return p.comm.rfind("WebKitWebProces", 0) == 0; }

// ---- The program, driven from a thread of its own ----

class Driver {
public:
    explicit Driver(App& app) : app_(app) {}

    std::shared_ptr<norvik::app::AppState> state() { return app_.states().find<norvik::app::AppState>(); }

    json eval(const std::string& label, const std::string& body) {
        auto result = std::make_shared<std::promise<norvik::shell::ScriptResult>>();
        auto answer = result->get_future();
        norvik::shell::Shell* sh = app_.shell();
        norvik::shell::on_main([sh, label, body, result] {
            if (!sh->has_window(label)) {
                result->set_value(std::unexpected(std::string("no window")));
                return;
            }
            sh->call_page_function(label, body, {},
                                   [result](norvik::shell::ScriptResult r) { result->set_value(std::move(r)); });
        });
        if (answer.wait_for(30s) != std::future_status::ready) return nullptr;
        auto r = answer.get();
        return r ? *r : json(nullptr);
    }
    bool wait_in_page(const std::string& label, const std::string& condition) {
        return wait_for([&] { return eval(label, condition) == json(true); }, kStepLimit);
    }
    template <class T>
    T run(asio::awaitable<T> task) {
        auto done = asio::co_spawn(app_.runtime().executor(), std::move(task), asio::use_future);
        if (done.wait_for(kStepLimit) != std::future_status::ready) {
            throw std::runtime_error("task did not finish in time");
        }
        return done.get();
    }
    std::optional<norvik::organizer::PendingBatch> pending() { return run(state()->tidy.pending.copy()); }
    // The windows that exist, shown or not.
    std::vector<std::string> windows() {
        std::promise<std::vector<std::string>> labels;
        auto got = labels.get_future();
        norvik::shell::Shell* sh = app_.shell();
        norvik::shell::on_main([sh, &labels] { labels.set_value(sh->labels()); });
        return got.get();
    }
    bool window_exists(const std::string& label) {
        const auto all = windows();
        return std::find(all.begin(), all.end(), label) != all.end();
    }
    void on_main(std::function<void(norvik::shell::Shell&)> fn) {
        norvik::shell::Shell* sh = app_.shell();
        norvik::shell::on_main([sh, fn = std::move(fn)] { fn(*sh); });
    }
    App& app() { return app_; }

private:
    App& app_;
};

// The documents of one cycle: texts, notes and a PDF, named after the cycle.
std::vector<fs::path> write_documents(const fs::path& folder, int cycle, int count) {
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        const std::string stem = "documento " + std::to_string(cycle) + "-" + std::to_string(i);
        fs::path f;
        if (i % 3 == 2) {
            f = folder / (stem + ".pdf");
            norvik::test::make_text_pdf(f, {{"Fattura n. " + std::to_string(cycle * 10 + i), "Totale 120,50 euro",
                                             "Data 12 marzo 2024"}});
        } else {
            f = folder / (stem + (i % 3 == 0 ? ".txt" : ".md"));
            std::ofstream(f) << "Verbale della riunione " << cycle << " del 3 maggio 2024: approvato il bilancio.\n";
        }
        files.push_back(f);
    }
    return files;
}

void drop_on_pet(Driver& d, const std::vector<fs::path>& files) {
    std::vector<std::string> uris;
    for (const auto& f : files) {
        gchar* uri = g_filename_to_uri(f.c_str(), nullptr, nullptr);
        uris.emplace_back(uri);
        g_free(uri);
    }
    d.on_main([uris](norvik::shell::Shell& sh) {
        const auto rect = sh.window_rect("wisp");
        if (rect && sh.is_visible("wisp") == true) {
            sh.receive_drop_for_test("wisp", uris, rect->width / 2.0, rect->height / 2.0);
        }
    });
}

// One cycle; false with a line on stderr when a step did not come.
bool run_cycle(Driver& d, const fs::path& docs, int cycle) {
    const auto fail = [cycle](const char* step) {
        std::printf("ciclo %d: %s non arrivato\n", cycle, step);
        return false;
    };
    const auto files = write_documents(docs / std::to_string(cycle), cycle, 3 + cycle % 3);
    const auto reading_began = [&] { return d.state()->tidy.pet.is_reading() || d.pending().has_value(); };
    if (!wait_for([&] {
            drop_on_pet(d, files);
            return wait_for(reading_began, 20s);
        }, kStepLimit)) {
        return fail("drop");
    }
    if (!wait_for([&] { return d.pending().has_value(); }, kStepLimit)) return fail("anteprima");
    if (!d.wait_in_page("preview", "const b = document.querySelector('.foot-row .button.primary');"
                                   "return !!b && !b.disabled;")) {
        return fail("pulsante di conferma");
    }
    d.eval("preview", "document.querySelector('.foot-row .button.primary').click(); return true;");
    if (!wait_for([&] { return !d.pending().has_value(); }, kStepLimit)) return fail("conferma");

    const auto chat = d.app().states().find<norvik::chat::ChatApp>();
    const auto turn = norvik::chat::chat_send(chat, "ciao, come stai oggi?");
    if (!turn) return fail("richiesta in chat");
    if (!wait_for([&] {
            std::lock_guard lock(chat->conversation.mutex);
            return chat->conversation.last_finished_turn == *turn;
        }, kStepLimit)) {
        return fail("risposta in chat");
    }

    if (cycle % 3 == 2) {
        auto undo = asio::co_spawn(d.app().runtime().executor(),
                                   norvik::organizer::undo_last_from_menu(d.state()->tidy), asio::use_future);
        if (!d.wait_in_page("ask", "return document.querySelectorAll('.card .actions button').length === 2;")) {
            return fail("domanda dell'annullamento");
        }
        d.eval("ask", "const b = document.querySelector('.card .actions button.primary');"
                      "setTimeout(() => b.click(), 100); return true;");
        if (undo.wait_for(kStepLimit) != std::future_status::ready) return fail("annullamento");
        undo.get();
    }
    if (cycle % 5 == 4) {
        const auto desktop = d.app().states().find<norvik::desktop::DesktopApp>();
        d.run(norvik::desktop::open_tool_window(desktop, norvik::desktop::MenuAction::Settings));
        if (!d.wait_in_page("settings", "return document.readyState === 'complete' && "
                                        "document.querySelectorAll('input').length > 0;")) {
            return fail("impostazioni");
        }
        d.on_main([](norvik::shell::Shell& sh) { sh.request_close("settings"); });
        if (!wait_for([&] { return !d.window_exists("settings"); }, kStepLimit)) return fail("chiusura impostazioni");
    }
    return true;
}

// ---- The figures ----

// PSS counts a share of every page the process shares with others: it moves
// when other processes of the engine start or end, on this machine's other
// work too. The process's own anonymous memory does not, and is where a
// leak shows; its slope is printed beside.
struct Series {
    std::vector<std::pair<double, double>> pss;   // minutes, MB
    std::vector<std::pair<double, double>> anon;  // minutes, MB
};

std::vector<std::pair<double, double>> after_settling(const std::vector<std::pair<double, double>>& points) {
    std::vector<std::pair<double, double>> after;
    for (const auto& pt : points) {
        if (pt.first >= kSettleMinutes) after.push_back(pt);
    }
    return after;
}

double slope_mb_per_hour(const std::vector<std::pair<double, double>>& pts) {
    const double n = static_cast<double>(pts.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : pts) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double den = n * sxx - sx * sx;
    return den == 0 ? 0 : (n * sxy - sx * sy) / den * 60.0;
}

// Names the web processes by their page: a page that spins for a third of a
// second shows in its own process's processor time.
class PageNames {
public:
    explicit PageNames(Driver& d) : d_(d) {}

    std::string name_of(const Proc& p) {
        if (p.comm.rfind("WebKitNetwork", 0) == 0) return "rete";
        if (!is_web_process(p)) return p.comm;
        if (const auto it = names_.find(p.pid); it != names_.end()) return it->second;
        return "web " + std::to_string(p.pid);
    }

    // Asks every page not yet placed to spin while every web process is
    // watched: its own is the one that spent most of that time, and clearly
    // more than any other (a process starting up spins too).
    void learn(const std::vector<Proc>& procs) {
        std::set<std::string> known;
        std::vector<int> web, unknown;
        for (const auto& p : procs) {
            if (!is_web_process(p)) continue;
            web.push_back(p.pid);
            if (const auto it = names_.find(p.pid); it != names_.end()) known.insert(it->second);
            else unknown.push_back(p.pid);
        }
        for (const auto& label : d_.windows()) {
            if (unknown.empty()) return;
            if (known.contains(label)) continue;
            // The same span without the spin first: a process busy on its own
            // (starting up, drawing) is not taken for the page's.
            const auto spent = [&](const std::function<void()>& during) {
                std::map<int, double> cpu;
                for (int pid : web) cpu[pid] = cpu_seconds(pid);
                during();
                for (int pid : web) cpu[pid] = cpu_seconds(pid) - cpu[pid];
                return cpu;
            };
            const auto idle = spent([] { std::this_thread::sleep_for(600ms); });
            auto used = spent([&] {
                d_.eval(label, "const end = performance.now() + 600; while (performance.now() < end) {} return true;");
            });
            for (auto& [pid, u] : used) u -= idle.at(pid);
            const auto most = std::max_element(used.begin(), used.end(),
                                               [](const auto& x, const auto& y) { return x.second < y.second; });
            const bool clear = std::all_of(used.begin(), used.end(), [&](const auto& u) {
                return u.first == most->first || u.second * 3 < most->second;
            });
            if (most->second < 0.15 || !clear || names_.contains(most->first)) continue;
            names_[most->first] = label;
            std::erase(unknown, most->first);
        }
    }

private:
    Driver& d_;
    std::map<int, std::string> names_;
};

void drive(App& app, double minutes, int cycle_seconds, const fs::path& docs) {
    Driver d(app);
    if (!wait_for([&] { return d.state() != nullptr; }, kStepLimit) ||
        !d.wait_in_page("wisp", "await import(document.querySelector('script[type=module]').src); return true;")) {
        std::fprintf(stderr, "il programma non è partito\n");
        return;
    }
    PageNames names(d);
    std::map<std::string, Series> series;  // "name (pid)"
    std::vector<std::pair<double, double>> in_use;  // the program's blocks in use: minutes, MB
    const auto start = Clock::now();
    const auto elapsed_min = [&] { return std::chrono::duration<double>(Clock::now() - start).count() / 60.0; };
    auto next_sample = start;
    auto sample = [&] {
        const auto procs = descendants(static_cast<int>(::getpid()));
        names.learn(procs);
        const double at = elapsed_min();
        std::vector<std::pair<std::string, int>> row{{"norvik", static_cast<int>(::getpid())}};
        for (const auto& p : procs) row.emplace_back(names.name_of(p) + " (" + std::to_string(p.pid) + ")", p.pid);
        std::printf("%6.1f min:", at);
        for (const auto& [name, pid] : row) {
            const double pss = rollup_mb(pid, "Pss:");
            const double anon = rollup_mb(pid, "Anonymous:");
            if (pss < 0 || anon < 0) continue;
            std::printf("  %s %.1f", name.c_str(), pss);
            series[name].pss.emplace_back(at, pss);
            series[name].anon.emplace_back(at, anon);
        }
        in_use.emplace_back(at, static_cast<double>(norvik::platform::memory_in_use()) / 1048576.0);
        std::printf("  (norvik in uso %.1f)\n", in_use.back().second);
        std::fflush(stdout);
    };
    int cycle = 0, failed = 0;
    auto next_cycle = start;
    while (elapsed_min() < minutes) {
        if (Clock::now() >= next_sample) {
            sample();
            next_sample += 60s;
        }
        if (Clock::now() >= next_cycle) {
            if (!run_cycle(d, docs, cycle)) ++failed;
            ++cycle;
            next_cycle = std::max(next_cycle + std::chrono::seconds(cycle_seconds), Clock::now());
        }
        std::this_thread::sleep_for(200ms);
    }
    sample();
    std::printf("\n%d cicli (%d non riusciti) in %.1f min\n", cycle, failed, elapsed_min());
    std::printf("pendenza dopo i primi %.0f minuti (minimi quadrati), MB/ora:\n", kSettleMinutes);
    for (const auto& [name, s] : series) {
        const auto pss = after_settling(s.pss);
        const auto anon = after_settling(s.anon);
        if (pss.size() < 3) continue;
        std::printf("  %-28s PSS %+8.1f MB/ora (%.1f -> %.1f MB), memoria anonima %+8.1f MB/ora (%.1f -> %.1f MB), "
                    "%zu campioni\n",
                    name.c_str(), slope_mb_per_hour(pss), pss.front().second, pss.back().second,
                    slope_mb_per_hour(anon), anon.front().second, anon.back().second, pss.size());
    }
    if (const auto used = after_settling(in_use); used.size() >= 3) {
        std::printf("  %-28s %+8.1f MB/ora (%.1f -> %.1f MB)\n", "norvik, blocchi in uso", slope_mb_per_hour(used),
                    used.front().second, used.back().second);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's own start does, before any thread.
    norvik::platform::bound_memory_pools();
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int cycle_seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const char* home = std::getenv("HOME");
    if (!home || minutes <= 0 || cycle_seconds <= 0) {
        std::fprintf(stderr, "uso: pet_memory_bench <minuti> <secondi per ciclo> (HOME preparata)\n");
        return 2;
    }
    norvik::shell::set_engine_defaults();
    std::optional<norvik::shell::AppConfig> config;
    const auto made = norvik::platform::run_on_thread_with_stack(
        8 * 1024 * 1024, [&] { config = norvik::shell::build_app_context(norvik::shell::program_assets()); });
    if (!made || !config) return 1;
    const fs::path executable = fs::canonical("/proc/self/exe");
    norvik::app::StartupContext ctx;
    auto built = norvik::app::build_application(ctx, *config, {executable.string()});
    if (!built || built->handed_over) {
        std::fprintf(stderr, "%s\n", built ? "un'altra istanza è aperta" : built.error().c_str());
        return 1;
    }
    App& app = *built->app;
    std::thread driver;
    const fs::path docs = fs::path(home) / "Documenti da provare";
    const int code = app.run(
        [&](App& a) {
            norvik::app::start_application(a, std::move(ctx), executable, std::nullopt);
            driver = std::thread([&a, minutes, cycle_seconds, docs] {
                try {
                    drive(a, minutes, cycle_seconds, docs);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                }
                a.request_exit(0);
            });
        },
        norvik::app::end_application);
    if (driver.joinable()) driver.join();
    return code;
}
