// A demo run keeps to its own folder: the undo of a tidy-up made in the demo
// deletes the copies where they lie, inside the demo folder, and sends
// nothing to the user's Trash. A program of its own: the demo folder, once
// set, stays for the whole process.
#include <gtest/gtest.h>

#include "core/demo_root.h"
#include "core/language.h"
#include "organizer/run/confirm.h"
#include "organizer/undo/undo.h"
#include "support/log_capture.h"
#include "tidy_fixture.h"

namespace norvik::organizer::test {
namespace {

namespace fs = std::filesystem;

class DemoUndo : public ::testing::Test, public TidyFixture {
protected:
    DemoUndo() {
        open_archive();
        settings->update("x", [](Config& c) { c.organizer.destination_root.reset(); });
        make_context(true);
        ctx->neighbours.open_folder = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
    }
};

TEST_F(DemoUndo, TheCopiesAreDeletedInsideTheDemoFolder) {
    const fs::path demo = dir / "demo" / "Documenti";
    ASSERT_TRUE(set_demo_documents_root(demo));
    const fs::path drop = demo / "Da riordinare" / "bolletta.pdf";
    norvik::test::write_file(drop, "bolletta di esempio");

    PendingBatch b;
    b.id = 7;
    b.category = Category::fatture;
    b.folder_name = "Bollette";
    BatchItem item;
    item.id = 1;
    item.source = drop;
    item.source_path = drop.string();
    item.original_name = item.proposed_name = "bolletta.pdf";
    b.items.push_back(item);
    run(ctx->pending.store(std::move(b)));
    BatchEdit edit;
    edit.batch_id = 7;
    edit.category = Category::fatture;
    edit.folder_name = "Bollette";
    edit.items.push_back({1, "bolletta", std::nullopt});
    const auto done = run(run_tidy_up(*ctx, edit));
    ASSERT_TRUE(done) << done.error();
    const fs::path copy = fs::path(done->destination_dir) / "bolletta.pdf";
    ASSERT_TRUE(fs::exists(copy));
    ASSERT_EQ(fs::relative(copy, demo).begin()->string(), "Riordinati") << copy;

    std::vector<std::string> asked;
    ctx->neighbours.ask_question = [&](AskQuestion q) -> asio::awaitable<std::expected<std::optional<std::string>, std::string>> {
        asked.push_back(q.text);
        co_return std::optional<std::string>("yes");
    };
    norvik::test::LogCapture logs({"norvik_lib::commands"});
    run(undo_last_from_menu(*ctx));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Annullo il riordino di 1 file in Bollette? Le copie vengono eliminate, gli originali restano dove sono.");
    EXPECT_TRUE(logs.contains("(copy, 1 file, Delete)")) << logs.text();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(norvik::test::read_file(drop), "bolletta di esempio");
    EXPECT_EQ(pet.texts("notify").back(), "Fatto: ho tolto la copia.");
}

}  // namespace
}  // namespace norvik::organizer::test
