// Side-by-side figures for the tidy-up's file work, each against the
// standard tools doing the same job in the same run, both sides as programs
// of their own (Norvik's side is this program started with --job; in
// "move", a fork of it, see below):
//   digest   file_sha256 of a 1 GiB file            vs  sha256sum
//   copy     verified copies into a new folder       vs  cp, sha256sum of the sources
//            (1 GiB; 200 x 100 KiB; 2,000 x 4 KiB)        and the copies, sync of the folder
//   move     the same files copied, and moved, by    vs  cp, sync of every copy, cmp
//            what "Conferma" runs                         (diff for a batch)
//   prepare  1,000 small text files prepared in drops of 200 (an instant
//            stand-in model, 10,000 archived documents) vs `cat` making the
//            same two reads per file
// Norvik's copy in "copy" is what a move relies on before it deletes
// anything: each file hashed while it is copied, its data flushed before its
// name points at it, the folder flushed once its names are placed, then every
// copy read back and checked against the digest. The tools' side flushes the
// folder only (`sync <folder>`, the lighter durability); the rows "sync each"
// add `sync` of every copied file, the same durability as Norvik's. Those
// rows weigh sha256sum against OpenSSL as much as the file work.
// "move" compares the file work with the tools' plain check instead:
// Norvik's side there runs in a fork of this program, as in the running
// program; the tools' side starts its commands.
//   copy     the copies placed and their folder    vs  cp, sync of each copy and of the
//            flushed (what a copy waits for)            folder, cmp (diff -rq for a batch)
//   move     the same, each copy read again from   vs  the same with rm of the original;
//            the disk (a large one behind its copy,     for the 1 GiB file the copy's
//            range by range as the disk has it) and     cached pages are dropped first
//            checked with its original, and the         (dd iflag=nocache; for a batch
//            original deleted                           the same in a fork), so
//                                                       that cmp or diff reads it from the
//                                                       disk: one write and one read from
//                                                       the disk
//   Conferma the confirm's whole path on a waiting     vs  the same tools as copy or move
//            batch of 200 dropped files: the edit
//            checked, the destination, the copies,
//            the archive's record of every document
//            (in an archive of 10,000), for a move the
//            originals; from the confirm to its answer,
//            in a fork whose archive is open and whose
//            batch waits (set up outside the timing)
// A 1 GiB file warm (from the page cache) and cold (its pages dropped
// before each side), and the rows "beside a writer": another program's
// 1.5 GB written and not yet flushed (a download, a build, a video export)
// before each side, thrown away after it, outside the timing.
// Rounds alternate which side goes first; preparation and clean-up (removing
// the copies) are outside the timing. Figures, not pass/fail.
// Usage: organizer_bench [digest] [copy | small-copy] [move | small-move | big-move] [prepare]
//        (all without arguments; the small- forms leave out the 1 GiB file,
//        big-move runs the 1 GiB move rows alone, then Norvik's move against
//        itself done another way in the tools' place: the copy read back after
//        it was made instead of while it is made, and started as a program of
//        its own instead of a fork)
// Environment: NORVIK_BENCH_DIR (work folder, default under $HOME),
//              NORVIK_BENCH_ROUNDS (rounds per case, default 20),
//              NORVIK_BENCH_DETAIL (set: every round's times and load),
//              NORVIK_BENCH_ROWS (move: only the rows whose name holds it).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "core/language.h"
#include "core/runtime.h"
#include "organizer/file_digest.h"
#include "organizer/prepare_batch.h"
#include "organizer/run/confirm.h"
#include "organizer/run/copy_batch.h"
#include "organizer/run/originals.h"
#include "organizer/run/verified_copy.h"
#include "organizer/preview_window.h"
#include "organizer/tidy_context.h"
#include "bench_tidy.h"
#include "machine_load.h"
#include "side_by_side.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using norvik::Runtime;
namespace bench = norvik::bench;

fs::path work_dir() {
    if (const char* d = std::getenv("NORVIK_BENCH_DIR")) return d;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".cache" / "norvik-bench";
}

// NORVIK_BENCH_DETAIL set: every round's times and the load after it, to
// see what a median hides.
bool detail_wanted() { return std::getenv("NORVIK_BENCH_DETAIL") != nullptr; }

int rounds() {
    const char* r = std::getenv("NORVIK_BENCH_ROUNDS");
    return r ? std::max(1, std::atoi(r)) : 20;
}

std::string self() { return fs::canonical("/proc/self/exe").string(); }

void write_random_file(const fs::path& file, std::uint64_t size, std::uint64_t seed) {
    std::ofstream out(file, std::ios::binary);
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block(std::min<std::uint64_t>(size / 8 + 1, 1 << 17));
    for (std::uint64_t done = 0; done < size;) {
        for (auto& w : block) w = random();
        const auto take = std::min<std::uint64_t>(size - done, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(take));
        done += take;
    }
}

std::vector<std::string> lines_of(const fs::path& list) {
    std::ifstream in(list);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// The list a job reads. Its folder is made first: a list that could not be
// written would leave the job nothing to do, timed as if it had done it.
void write_lines(const fs::path& list, const std::vector<fs::path>& paths) {
    fs::create_directories(list.parent_path());
    std::ofstream out(list);
    for (const auto& p : paths) out << p.string() << '\n';
    out.close();
    if (!out) throw std::runtime_error("cannot write " + list.string());
}

fs::path one_gib_file() {
    const fs::path file = work_dir() / "digest" / "one-gib.bin";
    if (fs::exists(file) && fs::file_size(file) == (1ULL << 30)) return file;
    fs::create_directories(file.parent_path());
    write_random_file(file, 1ULL << 30, 11);
    return file;
}

// ---- jobs: Norvik's side as a program of its own ----------------------------

int job_digest(const fs::path& file) {
    const auto digest = norvik::organizer::file_sha256(file);
    if (!digest) return 1;
    std::printf("%s  %s\n", digest->sha256.c_str(), file.c_str());
    return 0;
}

// The verified copies of every file of the list into `dest`, as "Conferma"
// makes them; nothing, with the reason on stderr, when one failed.
std::optional<norvik::organizer::CopyOutcome> copy_listed(
    const fs::path& list, const fs::path& dest,
    norvik::organizer::ReadBack read_back = norvik::organizer::ReadBack::later) {
    std::vector<norvik::organizer::CopyItem> items;
    for (const auto& line : lines_of(list)) items.push_back({line, line, fs::path(line).filename().string()});
    if (items.empty()) {
        std::fprintf(stderr, "copy: nothing listed in %s\n", list.c_str());
        return std::nullopt;
    }
    auto out = norvik::organizer::copy_batch_task(items, dest, norvik::platform::sync_folder, read_back);
    if (out.files.size() != items.size()) {
        std::fprintf(stderr, "copy: %s\n", out.result.failed.empty() ? "?" : out.result.failed[0].reason.c_str());
        return std::nullopt;
    }
    return out;
}

// The verified copies, then the read-back of every copy: the work a move
// does before any original goes.
int job_copy(const fs::path& list, const fs::path& dest) {
    const auto out = copy_listed(list, dest);
    if (!out) return 1;
    for (const auto& f : out->files) {
        const auto again = norvik::organizer::file_matches(dest / f.name, f.size, f.sha256);
        if (!again || !*again) {
            std::fprintf(stderr, "copy: the read-back of %s differs\n", f.name.c_str());
            return 1;
        }
    }
    return 0;
}

// What "Conferma" runs: the verified copies and, for a move (`move` true),
// each copy and original read again and the original deleted. The list
// names links made for the round, so the files themselves stay for the next.
// `read_back_after` reads a move's copies back only at that check, after
// they were all made and flushed: how moves went before a large copy was
// read back while it was made, kept for the comparison.
int job_confirm(const fs::path& list, const fs::path& dest, bool move, bool read_back_after = false) {
    using norvik::organizer::ReadBack;
    const auto out = copy_listed(list, dest,
                                 !move ? ReadBack::none : read_back_after ? ReadBack::later : ReadBack::while_copying);
    if (!out) return 1;
    if (!move) return 0;
    const auto left = norvik::organizer::remove_originals_task(out->files, dest);
    if (!left.empty()) {
        std::fprintf(stderr, "move: %s\n", left[0].reason.c_str());
        return 1;
    }
    return 0;
}

// ---- digest ----------------------------------------------------------------

std::string first_word(const std::string& text) { return text.substr(0, text.find(' ')); }

std::string output_of(const std::vector<std::string>& argv) {
    std::string cmd;
    for (const auto& a : argv) cmd += "'" + a + "' ";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

int bench_digest() {
    const fs::path file = one_gib_file();
    const std::string ours_argv0 = self();
    if (first_word(output_of({ours_argv0, "--job", "digest", file.string()})) !=
        first_word(output_of({"sha256sum", file.string()}))) {
        fmt::print(stderr, "digest: the digests differ\n");
        return 1;
    }
    bench::RoundPlan plan;
    plan.rounds = rounds();
    const auto result = bench::run_side_by_side(
        plan, [&] { return bench::time_process({ours_argv0, "--job", "digest", file.string()}); },
        [&] { return bench::time_process({"sha256sum", file.string()}); });
    bench::print_head("digest, 1 GiB from the page cache");
    bench::print_row("file_sha256 vs sha256sum", result);
    return result.failed ? 1 : 0;
}

// ---- copy ------------------------------------------------------------------

struct CopyCase {
    std::string name;
    std::vector<fs::path> sources;
};

std::vector<fs::path> small_files(const fs::path& folder, int count, std::uint64_t size) {
    std::vector<fs::path> out;
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        out.push_back(folder / fmt::format("documento-{:04}.pdf", i));
        if (!fs::exists(out.back()) || fs::file_size(out.back()) != size) write_random_file(out.back(), size, 100 + i);
    }
    return out;
}

bool copy_case(const CopyCase& c, bool sync_each) {
    const fs::path base = work_dir() / "copy";
    const fs::path list = base / "list.txt";
    const fs::path ours_dest = base / "ours";
    const fs::path tool_dest = base / "tool";
    write_lines(list, c.sources);
    std::vector<std::string> cp{"cp", "-t", tool_dest.string()}, sha{"sha256sum"}, sync{"sync"};
    for (const auto& s : c.sources) {
        cp.push_back(s.string());
        sha.push_back(s.string());
    }
    for (const auto& s : c.sources) sha.push_back((tool_dest / s.filename()).string());
    if (sync_each) {
        for (const auto& s : c.sources) sync.push_back((tool_dest / s.filename()).string());
    }
    sync.push_back(tool_dest.string());
    bench::RoundPlan plan;
    plan.rounds = rounds();
    plan.prepare = [&] {
        std::error_code ec;
        fs::remove_all(ours_dest, ec);
        fs::remove_all(tool_dest, ec);
        fs::create_directories(ours_dest);
        fs::create_directories(tool_dest);
        ::sync();  // the previous round's removals are not this round's work
        return true;
    };
    plan.clean_up = [&] {
        std::error_code ec;
        fs::remove_all(ours_dest, ec);
        fs::remove_all(tool_dest, ec);
    };
    const std::string me = self();
    const auto result = bench::run_side_by_side(
        plan, [&] { return bench::time_process({me, "--job", "copy", list.string(), ours_dest.string()}); },
        [&]() -> std::optional<double> {
            const auto a = bench::time_process(cp);
            const auto b = a ? bench::time_process(sha) : std::nullopt;
            const auto s = b ? bench::time_process(sync) : std::nullopt;
            if (!s) return std::nullopt;
            return *a + *b + *s;
        });
    bench::print_row(c.name + (sync_each ? ", sync each" : ""), result);
    return !result.failed;
}

int bench_copy(bool small_only) {
    const fs::path base = work_dir() / "copy";
    fs::create_directories(base);
    std::vector<CopyCase> cases{
        {"200 x 100 KiB", small_files(base / "centok", 200, 100 * 1024)},
        {"2,000 x 4 KiB", small_files(base / "quattrok", 2000, 4 * 1024)},
    };
    if (!small_only) cases.push_back({"1 GiB", {one_gib_file()}});
    bench::print_head("verified copy vs cp+sha256sum+sync");
    int failures = 0;
    for (const auto& c : cases) {
        failures += copy_case(c, false) ? 0 : 1;
        if (c.sources.size() > 1) failures += copy_case(c, true) ? 0 : 1;
    }
    fs::remove_all(base / "ours");
    fs::remove_all(base / "tool");
    return failures;
}

// ---- move ------------------------------------------------------------------

// Drops the file's pages from the page cache: its next read comes from the disk.
void drop_cached(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The tools' side of a batch move: every copy's pages dropped, as dd
// iflag=nocache does for one file, so that diff reads the disk.
int job_drop(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) drop_cached(entry.path());
    return ec ? 1 : 0;
}

// Another program's writes not yet flushed: 1.5 GB written before a side
// runs, thrown away after it (deleting a file discards its unwritten pages),
// both outside the timing. The kernel keeps them in memory meanwhile unless
// they pass its limits for unwritten data, which the start line shows.
class OtherWriter {
public:
    static constexpr std::uint64_t kBytes = 1500ULL * 1000 * 1000;

    explicit OtherWriter(fs::path file) : file_(std::move(file)), block_(8 << 20, 'w') {}
    ~OtherWriter() { discard(); }

    bool fill() {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = true;
        for (std::uint64_t done = 0; ok && done < kBytes; done += block_.size()) {
            ok = ::write(fd, block_.data(), block_.size()) == static_cast<ssize_t>(block_.size());
        }
        ::close(fd);
        return ok;
    }
    void discard() { ::unlink(file_.c_str()); }

private:
    fs::path file_;
    std::string block_;
};

// How each side of a case starts: nothing, the source's pages dropped, or
// another program's unflushed writes made.
enum class Setting { warm, cold, writer };

struct MoveCase {
    std::string name;
    std::vector<fs::path> sources;
    bool move = false;
    Setting setting = Setting::warm;
    // Norvik's side runs the confirm's whole path in a program whose batch
    // waits, instead of the file work alone.
    bool whole_confirm = false;
    // What Norvik's side is weighed against: the tools, or Norvik's own move
    // done another way in the tools' place (same files, same timing).
    enum class Against {
        tools,
        read_back_after,  // the copy read back after it was made (job_confirm)
        as_program,       // started as a program of its own instead of a fork
    } against = Against::tools;
};

// What the kernel holds written and not yet on the disk (Dirty and Writeback
// of /proc/meminfo), in MiB: any program's flush may wait for part of it.
long unflushed_mib() {
    std::ifstream in("/proc/meminfo");
    long kib = 0;
    for (std::string key; in >> key;) {
        long value = 0;
        in >> value;
        if (key == "Dirty:" || key == "Writeback:") kib += value;
        in.ignore(64, '\n');
    }
    return kib / 1024;
}

// A waiting batch of `files`, as a reading leaves it, and the edit that
// confirms every file under its own name.
std::pair<norvik::organizer::PendingBatch, norvik::BatchEdit> batch_of(const std::vector<fs::path>& files, bool move) {
    using namespace norvik;
    organizer::PendingBatch batch;
    batch.id = 7;
    batch.category = Category::fatture;
    batch.folder_name = "Bollette";
    batch.move_files = move;
    BatchEdit edit;
    edit.batch_id = batch.id;
    edit.category = batch.category;
    edit.folder_name = batch.folder_name;
    std::uint32_t id = 1;
    for (const auto& f : files) {
        organizer::BatchItem item;
        item.id = id++;
        item.source = f;
        item.source_path = f.string();
        item.original_name = f.filename().string();
        item.proposed_name = item.original_name;
        classify::Analysis a;
        a.originale = item.original_name;
        a.tipo = "bolletta";
        a.mittente = "Luce Viva";
        a.data_documento = "2024-03-15";
        a.riassunto = "Bolletta della luce.";
        a.parole_chiave = {"luce", "marzo"};
        a.importo_centesimi = 9460;
        item.analysis = a;
        edit.items.push_back({item.id, item.original_name, 9460});
        batch.items.push_back(std::move(item));
    }
    return {std::move(batch), std::move(edit)};
}

// What a user waits for from "Conferma" to the pet's word on a batch of
// `files`: the edit checked, the destination made, the verified copies, the
// archive's record of every document and, for a move, the originals checked
// and deleted. Timed in a fork of this program whose archive (`archive_dir`)
// is open and whose batch waits, both set up before the timing, as in the
// running program; the file manager that would show the folder is not
// started.
std::optional<double> time_confirm(const fs::path& archive_dir, const std::vector<fs::path>& files,
                                   const fs::path& destination_root, bool move) {
    using namespace norvik;
    std::unique_ptr<bench::BenchTidy> tidy;
    BatchEdit edit;
    return bench::time_forked_after(
        [&] {
            auto store = bench::open_bench_archive(archive_dir);
            if (!store) return false;
            tidy = std::make_unique<bench::BenchTidy>(archive_dir, store, destination_root);
            if (!tidy->settings.update("bench", [&](Config& c) { c.organizer.move_files = move; })) return false;
            auto [batch, confirming] = batch_of(files, move);
            edit = std::move(confirming);
            asio::co_spawn(tidy->runtime.executor(), tidy->ctx.pending.store(std::move(batch)), asio::use_future).get();
            return true;
        },
        [&] {
            const auto result =
                asio::co_spawn(tidy->runtime.executor(), organizer::run_tidy_up(tidy->ctx, edit), asio::use_future).get();
            if (!result) {
                std::fprintf(stderr, "confirm: %s\n", result.error().c_str());
                return 1;
            }
            const bool whole = result->copied.size() == files.size() && result->failed.empty() &&
                               result->not_moved.empty() && result->moved == move;
            return whole ? 0 : 1;
        });
}

std::string vm_figure(const char* name) {
    std::ifstream in(fs::path("/proc/sys/vm") / name);
    std::string value;
    in >> value;
    return value;
}

// A step of the tools' side: a command, or work run in a fork of this
// program where no standard command does it in one start.
struct ToolStep {
    std::vector<std::string> argv;
    std::function<int()> forked;
};

// The tools' side of a case: its steps timed one after the other.
std::optional<double> time_steps(const std::vector<ToolStep>& steps) {
    double total = 0;
    for (const auto& step : steps) {
        const auto took = step.forked ? bench::time_forked(step.forked) : bench::time_process(step.argv);
        if (!took) return std::nullopt;
        total += *took;
    }
    return total;
}

bool move_case(const MoveCase& c) {
    const fs::path base = work_dir() / "move";
    // Each side moves links of its own, made for the round.
    const fs::path ours_links = base / "ours-links";
    const fs::path links = base / "tool-links";
    const fs::path list = base / "list.txt";
    const fs::path ours_dest = base / "ours";
    const fs::path tool_dest = base / "tool";
    std::vector<fs::path> ours_linked, linked;
    for (const auto& s : c.sources) {
        ours_linked.push_back(ours_links / s.filename());
        linked.push_back(links / s.filename());
    }
    write_lines(list, ours_linked);
    // The list of the tools' links, for a row where Norvik takes their place.
    const fs::path tool_list = base / "tool-list.txt";
    write_lines(tool_list, linked);

    // cp, sync of every copy and of the folder, then the check: cmp for one
    // file, diff of the two folders for a batch (the links' folder holds
    // exactly the batch). A move drops the copy's cached pages before the
    // check, so that it reads the disk, and deletes the original after it.
    std::vector<ToolStep> tools;
    std::vector<std::string> cp{"cp", "-t", tool_dest.string()}, sync{"sync"}, rm{"rm", "-f"};
    for (const auto& l : linked) {
        cp.push_back(l.string());
        sync.push_back((tool_dest / l.filename()).string());
        rm.push_back(l.string());
    }
    sync.push_back(tool_dest.string());
    tools.push_back({cp});
    tools.push_back({sync});
    if (c.sources.size() == 1) {
        const std::string copy = (tool_dest / linked[0].filename()).string();
        if (c.move) tools.push_back({{"dd", "if=" + copy, "iflag=nocache", "count=0", "status=none"}});
        tools.push_back({{"cmp", linked[0].string(), copy}});
    } else {
        // dd has no form that drops many files' pages in one start: a fork
        // of this program does it, timed like any other step of the side.
        if (c.move) tools.push_back({{}, [&] { return job_drop(tool_dest); }});
        tools.push_back({{"diff", "-rq", links.string(), tool_dest.string()}});
    }
    if (c.move) tools.push_back({rm});

    OtherWriter writer(base / "other-program.bin");
    // Before each side, outside its timing.
    const auto ready = [&] {
        if (c.setting == Setting::cold) {
            for (const auto& s : c.sources) drop_cached(s);
        }
        return c.setting != Setting::writer || writer.fill();
    };
    bench::RoundPlan plan;
    plan.rounds = rounds();
    const auto remove_round = [&] {
        std::error_code ec;
        for (const auto& folder : {ours_dest, tool_dest, ours_links, links}) fs::remove_all(folder, ec);
    };
    plan.prepare = [&] {
        remove_round();
        std::error_code ec;
        for (const auto& folder : {ours_dest, tool_dest, ours_links, links}) fs::create_directories(folder, ec);
        for (std::size_t i = 0; i < c.sources.size() && !ec; ++i) {
            fs::create_hard_link(c.sources[i], ours_linked[i], ec);
            if (!ec) fs::create_hard_link(c.sources[i], linked[i], ec);
        }
        ::sync();  // the previous round's removals are not this round's work
        return !ec;
    };
    plan.clean_up = [&] {
        writer.discard();
        remove_round();
    };
    const std::string load_before = bench::load_average();
    int round = -plan.warm_up;
    std::optional<double> ours_took, tool_took;
    long ours_unflushed = 0, tool_unflushed = 0;  // MiB, as each side started
    const auto clean_up = plan.clean_up;
    plan.clean_up = [&] {
        clean_up();
        if (detail_wanted() && ours_took && tool_took) {
            std::printf("  round %3d %-9s %-6s first  norvik %8.1f ms (unflushed %5ld MiB)  tool %8.1f ms (%5ld MiB)  "
                        "%5.2fx  load %s\n",
                        round, round >= 0 ? "" : "(warm-up)", (round + plan.warm_up) % 2 == 0 ? "norvik" : "tool",
                        *ours_took, ours_unflushed, *tool_took, tool_unflushed, *ours_took / *tool_took,
                        bench::load_average().c_str());
            std::fflush(stdout);
        }
        ours_took.reset();
        tool_took.reset();
        ++round;
    };
    const auto result = bench::run_side_by_side(
        plan,
        [&]() -> std::optional<double> {
            if (!ready()) return std::nullopt;
            // A fork of this program, already loaded as Norvik is when
            // "Conferma" is pressed: a program of its own would add the
            // start of an executable carrying every library the program
            // uses (about 70 ms here), which no user waits for.
            ours_unflushed = unflushed_mib();
            const auto took = c.whole_confirm ? time_confirm(base / "archive", ours_linked, ours_dest, c.move)
                                              : bench::time_forked([&] { return job_confirm(list, ours_dest, c.move); });
            writer.discard();
            return ours_took = took;
        },
        [&]() -> std::optional<double> {
            if (!ready()) return std::nullopt;
            tool_unflushed = unflushed_mib();
            using Against = MoveCase::Against;
            const auto took =
                c.against == Against::tools ? time_steps(tools)
                : c.against == Against::as_program
                    ? bench::time_process({self(), "--job", c.move ? "move" : "confirm", tool_list.string(),
                                           tool_dest.string()})
                    : bench::time_forked([&] { return job_confirm(tool_list, tool_dest, c.move, true); });
            writer.discard();
            return tool_took = took;
        });
    bench::print_row(c.name, result);
    std::printf("  load average before %s, after %s\n", load_before.c_str(), bench::load_average().c_str());
    return !result.failed;
}

// Which rows of "move" run: all, the batches only, or the 1 GiB move only.
enum class MoveRows { all, small, big_move };

int bench_move(MoveRows rows) {
    const fs::path base = work_dir() / "copy";
    fs::create_directories(base);
    std::vector<MoveCase> cases;
    if (rows != MoveRows::big_move) {
        const auto batch = small_files(base / "centok", 200, 100 * 1024);
        cases = {
            {"200 x 100 KiB, copy", batch, false, Setting::warm},
            {"200 x 100 KiB, move", batch, true, Setting::warm},
            {"200 x 100 KiB, Conferma, copy", batch, false, Setting::warm, true},
            {"200 x 100 KiB, Conferma, move", batch, true, Setting::warm, true},
            {"200 x 100 KiB, copy, beside a writer", batch, false, Setting::writer},
            {"200 x 100 KiB, move, beside a writer", batch, true, Setting::writer},
        };
    }
    if (rows != MoveRows::small) {
        const std::vector<fs::path> big{one_gib_file()};
        if (rows == MoveRows::all) {
            cases.push_back({"1 GiB, copy", big, false, Setting::warm});
            cases.push_back({"1 GiB, copy, cold", big, false, Setting::cold});
        }
        cases.push_back({"1 GiB, move", big, true, Setting::warm});
        cases.push_back({"1 GiB, move, cold", big, true, Setting::cold});
        if (rows == MoveRows::all) cases.push_back({"1 GiB, copy, beside a writer", big, false, Setting::writer});
        cases.push_back({"1 GiB, move, beside a writer", big, true, Setting::writer});
        if (rows == MoveRows::big_move) {
            // Norvik against itself: what reading the copy back while it is
            // made saves, and what a program's start would add.
            using Against = MoveCase::Against;
            cases.push_back({"1 GiB, move vs read back after", big, true, Setting::warm, false, Against::read_back_after});
            cases.push_back({"1 GiB, move vs read back after, writer", big, true, Setting::writer, false,
                             Against::read_back_after});
            cases.push_back({"1 GiB, move vs as a program", big, true, Setting::warm, false, Against::as_program});
        }
    }
    fs::remove_all(work_dir() / "move" / "archive");
    if (!bench::make_bench_archive(work_dir() / "move" / "archive")) {
        fmt::print(stderr, "move: the archive could not be filled\n");
        return 1;
    }
    std::printf("unflushed writes: the kernel starts writing at %s%% of memory (dirty_background_ratio), "
                "after %s cs (dirty_expire_centisecs)\n",
                vm_figure("dirty_background_ratio").c_str(), vm_figure("dirty_expire_centisecs").c_str());
    bench::print_head("copy and move vs cp+sync+cmp");
    int failures = 0;
    const char* only = std::getenv("NORVIK_BENCH_ROWS");
    for (const auto& c : cases) {
        if (only && c.name.find(only) == std::string::npos) continue;
        failures += move_case(c) ? 0 : 1;
    }
    if (rows == MoveRows::big_move) {
        std::printf("rows \"vs ...\": the tool's columns are Norvik's own move done that way, in the tools' place\n");
    }
    std::printf("Conferma: from the confirm to its answer in a program whose archive (10,000 documents) is open and "
                "whose batch waits; it includes the archive's record, not the file manager showing the folder\n");
    fs::remove_all(work_dir() / "move");
    return failures;
}

// ---- prepare ---------------------------------------------------------------

std::vector<fs::path> prepare_files(const fs::path& dir) {
    std::vector<fs::path> files;
    for (int i = 0; i < 1000; ++i) files.push_back(dir / "docs" / fmt::format("documento-{:04}.txt", i));
    return files;
}

// The files and the archive of 10,000 documents, made once, outside the timing.
bool make_prepare_fixture(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir / "docs");
    fs::create_directories(dir / "Desktop");
    std::mt19937_64 random(5);
    int i = 0;
    for (const auto& file : prepare_files(dir)) {
        std::ofstream(file) << fmt::format(
            "Fattura numero {} della ditta Luce Viva per la fornitura di energia elettrica del mese di marzo. "
            "Totale da pagare {},{:02} euro entro il 30 aprile. Codice cliente {}.\n",
            i++, random() % 1000, random() % 100, random());
    }
    return bench::make_bench_archive(dir);
}

// One drop of 200 files prepared by a program of its own: the archive opened,
// the files read and classified, the batch stored.
int job_prepare(const fs::path& dir, int drop) {
    using namespace norvik;
    auto store = bench::open_bench_archive(dir);
    if (!store) return 1;
    bench::BenchTidy tidy(dir, store, dir / "Desktop");
    const auto files = prepare_files(dir);
    std::vector<fs::path> paths(files.begin() + drop * 200, files.begin() + (drop + 1) * 200);
    asio::co_spawn(tidy.runtime.executor(), organizer::prepare_batch(tidy.ctx, std::move(paths)), asio::use_future).get();
    const auto batch = asio::co_spawn(tidy.runtime.executor(), tidy.ctx.pending.copy(), asio::use_future).get();
    return batch && batch->items.size() == 200 ? 0 : 1;
}

int bench_prepare() {
    const fs::path dir = work_dir() / "prepare";
    if (!make_prepare_fixture(dir)) {
        fmt::print(stderr, "prepare: the archive could not be filled\n");
        return 1;
    }
    const auto files = prepare_files(dir);
    const std::string me = self();
    int drop = 0;
    bench::RoundPlan plan;
    plan.rounds = rounds();
    plan.prepare = [&] {
        drop = (drop + 1) % 5;
        return true;
    };
    const auto result = bench::run_side_by_side(
        plan, [&] { return bench::time_process({me, "--job", "prepare", dir.string(), std::to_string(drop)}); },
        [&] {
            std::vector<std::string> argv{"cat"};
            for (int i = drop * 200; i < (drop + 1) * 200; ++i) {
                argv.push_back(files[static_cast<std::size_t>(i)].string());
                argv.push_back(files[static_cast<std::size_t>(i)].string());
            }
            return bench::time_process(argv);
        });
    bench::print_head("prepare, drops of 200 of 1,000 files");
    bench::print_row("a drop vs cat (two reads a file)", result);
    std::printf("Norvik's program opens the archive of 10,000 documents and starts its runtime in every round\n");
    fs::remove_all(dir);
    return result.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--job") {
        const std::string job = argv[2];
        if (job == "digest") return job_digest(argv[3]);
        if (job == "copy" && argc >= 5) return job_copy(argv[3], argv[4]);
        if ((job == "confirm" || job == "move") && argc >= 5) return job_confirm(argv[3], argv[4], job == "move");
        if (job == "prepare" && argc >= 5) return job_prepare(argv[3], std::atoi(argv[4]));
        return 2;
    }
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (wanted.empty()) wanted = {"digest", "copy", "move", "prepare"};
    int failures = 0;
    for (const auto& w : wanted) {
        if (w == "digest") failures += bench_digest();
        else if (w == "prepare") failures += bench_prepare();
        else if (w == "copy" || w == "small-copy") failures += bench_copy(w == "small-copy");
        else if (w == "move") failures += bench_move(MoveRows::all);
        else if (w == "small-move") failures += bench_move(MoveRows::small);
        else if (w == "big-move") failures += bench_move(MoveRows::big_move);
        else fmt::print(stderr, "unknown benchmark {}\n", w);
    }
    bench::print_legend("the tool");
    return failures == 0 ? 0 : 1;
}
