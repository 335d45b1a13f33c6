// The undo items over a real archive file.
#include <gtest/gtest.h>

#include "desktop/menu/menu_handler.h"
#include "desktop/menu/tray_menu.h"
#include "fakes.h"
#include "store/store_fixture.h"

namespace norvik::desktop {
namespace {

using test::DesktopWorld;

// Joins the store of the base fixture to the fake app, so that the label and menu code runs
// against operations really recorded.
class UndoArchive : public norvik::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        set_ui_language(Language::it);
        // Reads store_ at each call rather than once here; a test may also swap the whole
        // function, as the last one does.
        w.app->archive = [this] { return store_; };
    }
    // The first test ends in English; without this the language would carry over to later tests in
    // the same process.
    void TearDown() override { set_ui_language(Language::it); }

    // Records one operation of `files` documents, then overwrites its created_at by SQL, because
    // the words of the label depend on the date.
    std::int64_t tidy(std::size_t files, std::string dest, std::string created_at) {
        std::vector<NewDocument> docs;
        // The seed runs on across calls: names such as doc0.pdf come back in each operation, but
        // no two documents of a test share a seed.
        for (std::size_t i = 0; i < files; ++i) docs.push_back(norvik::test::make_document("doc" + std::to_string(i) + ".pdf", static_cast<int>(next_seed_++)));
        auto op = norvik::test::make_operation(std::move(docs));
        op.dest_dir = std::move(dest);
        const std::int64_t id = record(op);
        auto db = store_->lock();
        EXPECT_TRUE(db->exec(("UPDATE operations SET created_at = '" + created_at + "' WHERE id = " + std::to_string(id)).c_str()));
        return id;
    }
    UndoLabel label() { return w.run(undo_item_label(*w.app)); }

    DesktopWorld w;
    std::size_t next_seed_ = 1;
};

TEST_F(UndoArchive, NamesTheNewestOperationNotUndone) {
    EXPECT_EQ(label(), (UndoLabel{"Annulla ultimo riordino", false}));
    tidy(2, "/home/ada/Lavoro", "2026-12-13 09:15:40");
    const auto newest = tidy(3, "/home/ada/Fatture/2024", "2026-12-14 18:02:11");
    // The expected words need a today of 2026-12-14, which makes the 13th yesterday; the folder is
    // shown without /home/ada.
    EXPECT_EQ(label(), (UndoLabel{"Annulla: 3 file in Fatture/2024 (oggi 18:02)", true}));
    set_ui_language(Language::en);
    EXPECT_EQ(label(), (UndoLabel{"Undo: 3 files in Fatture/2024 (today 18:02)", true}));

    // After the undo of the newest, the one before it; then none.
    ASSERT_TRUE(store_->mark_operation_undone(newest, true, {}));
    EXPECT_EQ(label(), (UndoLabel{"Undo: 2 files in Lavoro (yesterday 09:15)", true}));
    {
        auto db = store_->lock();
        // No WHERE: every row is marked, so no operation is left to offer.
        ASSERT_TRUE(db->exec("UPDATE operations SET undone_at = '2026-12-14 20:00:00'"));
    }
    EXPECT_EQ(label(), (UndoLabel{"Undo last tidy-up", false}));
}

TEST_F(UndoArchive, TheTrayItemFollowsTheArchiveAndAnOffArchiveLeavesItDisabled) {
    ASSERT_TRUE(w.on_ui([&] { return build_tray(*w.app, "/nowhere/icon.png"); }));
    tidy(1, "/home/ada/Viaggi", "2025-03-05 10:00:00");
    refresh_undo_item(*w.app);
    const auto tray = w.app->tray();
    // The item may change some time after refresh_undo_item returns, hence the polling.
    EXPECT_TRUE(w.eventually([&] { return tray->undo->enabled(); }));
    EXPECT_EQ(w.on_ui([&] { return tray->undo->text(); }), "Annulla: 1 file in Viaggi (5 mar 2025 10:00)");

    // The pet menu asks the archive itself each time.
    w.on_ui([&] { return w.windows.build({"wisp", "wisp.html", "", 1, 1, 1, 1}).has_value(); });
    w.run(show_pet_menu(*w.app));
    ASSERT_TRUE(w.menus.popped);
    EXPECT_EQ(w.menus.popped->list[1]->text(), "Annulla: 1 file in Viaggi (5 mar 2025 10:00)");

    // A null store stands for the archive being off: the item must lose both its text and its
    // enabled state.
    w.app->archive = [] { return std::shared_ptr<Store>(); };
    refresh_undo_item(*w.app);
    EXPECT_TRUE(w.eventually([&] { return !tray->undo->enabled(); }));
    EXPECT_EQ(w.on_ui([&] { return tray->undo->text(); }), "Annulla ultimo riordino");
}

}  // namespace
}  // namespace norvik::desktop
