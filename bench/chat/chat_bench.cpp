// The chat side by side with the standard tools, in one run:
//   an archive question answered without the model, from chat_send to
//   wisp://chat-done, beside its two full-text statements run bare in SQLite,
//   at 10,000 and 100,000 documents;
//   a small-talk message from chat_send to the first wisp://chat-delta, beside
//   `curl -N` posting the same body to the same llama-server and tiny model
//   until its first piece of content, with the prompt cache warm.
// The two sides run alternately, call by call, so a busy machine weighs on
// both alike. Prints per-call p50 and p99 and the ratios; figures, not pass/fail.
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_archive.h"
#include "chat/chat_fixture.h"
#include "chat/chat_turns.h"
#include "chat/conversation/chat_prompt.h"
#include "core/log.h"
#include "llm/requests.h"
#include "platform/log_file.h"
#include "llm_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace norvik;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Figures {
    double p50 = 0;
    double p99 = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    return {at(0.5), at(0.99)};
}

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void report(const std::string& what, const std::string& ours_name, const Figures& ours, const std::string& tool_name,
            const Figures& tool) {
    std::printf("%-44s %-10s p50 %8.3f ms  p99 %8.3f ms\n", what.c_str(), ours_name.c_str(), ours.p50, ours.p99);
    std::printf("%-44s %-10s p50 %8.3f ms  p99 %8.3f ms\n", "", tool_name.c_str(), tool.p50, tool.p99);
    std::printf("%-44s ratio Norvik/%s p50 %.2f×, difference %+.3f ms\n", "", tool_name.c_str(), ours.p50 / tool.p50,
                ours.p50 - tool.p50);
}

// The archive question: the chat's whole turn against the two bare statements.
void archive_question(int documents, int rounds) {
    bench::Archive& archive = bench::archive(documents);
    chat::test_support::ChatFixture f(false);
    f.app->store = archive.store;
    // Another computer's identity: the hits are shown without looking at the
    // disk, where the generated documents do not exist.
    f.app->machine = "elsewhere\\bench";
    const std::string question = "dove ho messo la bolletta mittente42";
    bench::Bare bare(archive.file);
    const std::string docs_sql = fmt::format(
        "{} FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid JOIN operations o ON o.id = "
        "d.operation_id WHERE documents_fts MATCH ?1 AND d.removed_at IS NULL AND (?2 IS NULL OR strftime('%Y', "
        "d.doc_date) = ?2) AND (?3 IS NULL OR strftime('%m', d.doc_date) = ?3) ORDER BY bm25(documents_fts, 2.0, "
        "3.0, 3.0, 1.0, 2.0, 3.0), d.doc_date DESC, d.id DESC LIMIT 5",
        kDocColumns);
    const std::string notes_sql =
        "SELECT n.id, n.text, n.created_at FROM notes_fts JOIN notes n ON n.id = notes_fts.rowid WHERE notes_fts "
        "MATCH ?1 ORDER BY bm25(notes_fts), n.created_at DESC, n.id DESC LIMIT 3";
    const std::string fts = "\"bollett\"* AND \"mittente42\"*";
    std::vector<double> ours, tool;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        const auto turn = chat::chat_send(f.app, question);
        if (!turn || !f.windows.done_of(*turn, 60s)) {
            std::printf("archive question: no answer\n");
            return;
        }
        ours.push_back(since(start));
        start = Clock::now();
        std::vector<std::int64_t> ids;
        sqlite3_stmt* s = bare.stmt(docs_sql);
        sqlite3_bind_text(s, 1, fts.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_null(s, 2);
        sqlite3_bind_null(s, 3);
        bench::read_rows(s, ids);
        sqlite3_stmt* n = bare.stmt(notes_sql);
        sqlite3_bind_text(n, 1, fts.c_str(), -1, SQLITE_TRANSIENT);
        bench::read_rows(n, ids);
        tool.push_back(since(start));
    }
    report(fmt::format("archive question, {} documents", documents), "Norvik", figures(ours), "sqlite3", figures(tool));
}

// Time to the first piece of content that curl prints for the same body.
double curl_first_piece(const ServerEndpoint& endpoint, const std::string& body_file) {
    const std::string cmd = fmt::format(
        "curl -sN -X POST -H 'Content-Type: application/json' -H 'Authorization: Bearer {}' --data-binary @{} "
        "{}/v1/chat/completions",
        endpoint.api_key, body_file, endpoint.base_url);
    const auto start = Clock::now();
    FILE* out = ::popen(cmd.c_str(), "r");
    if (!out) return -1;
    char line[65536];
    double first = -1;
    while (std::fgets(line, sizeof line, out)) {
        const std::string l = line;
        if (first < 0 && l.starts_with("data: ") && l.find("\"content\":\"") != std::string::npos &&
            l.find("\"content\":\"\"") == std::string::npos) {
            first = since(start);
        }
    }
    ::pclose(out);
    return first;
}

void first_delta(int rounds) {
    chat::test_support::ChatFixture f(false);
    const fs::path model = test::write_tiny_model(f.dir / "models" / "tiny.gguf");
    if (model.empty()) return;
    (void)log::init_logging(f.dir / "logs", platform::open_log_file);
    LlmRuntimeOptions o;
    o.server_path = test::llama_server_binary();
    o.library_dir = f.dir.path();
    o.log_path = f.dir / "logs" / "llama-server.log";
    o.pid_path = f.dir / "llama-server.pid";
    o.model_path = model;
    o.cpu_only = true;
    f.llm = std::make_unique<LlmRuntime>(f.rt, o);
    f.app = std::make_shared<chat::ChatApp>(f.rt, *f.llm, f.windows);
    Config config;
    config.chat.max_tokens = 8;
    f.app->settings = [config] { return config; };
    f.app->model_ready = [] { return true; };
    chat::fill_default_seams(*f.app);

    const std::string message = "ciao, come stai?";
    const std::string body_file = (f.dir / "body.json").string();
    std::vector<double> ours, tool;
    for (int i = 0; i < rounds + 2; ++i) {
        // The same body as the chat's own: an empty history each time.
        {
            std::lock_guard lock(f.app->conversation.mutex);
            f.app->conversation.history.clear();
        }
        const std::size_t before = f.windows.of(chat::event::chat_delta).size();
        auto start = Clock::now();
        const auto turn = chat::chat_send(f.app, message);
        if (!turn || !f.windows.done_of(*turn, 300s)) {
            std::printf("first delta: no answer (%zu pieces before)\n", before);
            return;
        }
        // The random model may answer nothing at all: such a round has no first piece.
        const auto delta = f.windows.wait_for(
            chat::event::chat_delta, [&](const nlohmann::json& p) { return p["id"] == *turn; }, 0s);
        if (!delta) continue;
        const double ms = f.windows.first_seen_ms(chat::event::chat_delta, *turn, start);
        {
            std::FILE* out = std::fopen(body_file.c_str(), "w");
            const std::string body = chat::build_chat_messages(config, {}, message).dump();
            std::fwrite(body.data(), 1, body.size(), out);
            std::fclose(out);
        }
        ServerEndpoint endpoint;
        {
            auto guard = f.llm->server_lock.try_lock();
            if (guard.owns() && f.llm->server_slot()) endpoint = f.llm->server_slot()->endpoint();
        }
        const double curl_ms = endpoint.base_url.empty() ? -1 : curl_first_piece(endpoint, body_file);
        if (i < 2) continue;  // the first rounds fill the prompt cache
        ours.push_back(ms);
        if (curl_ms >= 0) tool.push_back(curl_ms);
    }
    if (tool.empty()) {
        std::printf("first delta: curl gave no content\n");
        return;
    }
    report("small talk to the first wisp://chat-delta", "Norvik", figures(ours), "curl -N", figures(tool));
    test::run_task(f.rt, shutdown_llama_server(*f.llm));
}

}  // namespace

int main(int argc, char** argv) {
    // Rounds of the archive question, then of the streamed answer; 0 leaves a side out.
    const int rounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 200;
    const int stream_rounds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 200;
    set_ui_language(Language::it);
    if (rounds > 0) {
        for (const int documents : {10000, 100000}) archive_question(documents, rounds);
    }
    if (stream_rounds > 0) first_delta(stream_rounds);
    bench::remove_archives();
    return 0;
}
