// The preview window on the test display: where it opens beside the pet, its
// size and look as the window manager sees them, and its replacement by a
// newer preview.
#include <gtest/gtest.h>

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/tidy/preview_host.h"
#include "commands/dispatcher.h"
#include "organizer/preview_commands.h"
#include "organizer/preview_window.h"
#include "platform/monitors.h"
#include "shell/gui_support.h"
#include "shell/main_thread.h"
#include "tidy_fixture.h"

namespace norvik::organizer::test {
namespace {

using namespace std::chrono_literals;
using norvik::test::pump_until;
using norvik::test::run_pumping;

class PreviewWindow : public norvik::test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        tidy = std::make_unique<TidyFixture>();
        tidy->make_context();
        tidy->ctx->preview_host = std::make_shared<app::ShellPreviewHost>(*shell);
        table->set_app_state_ready([] { return true; });
        table->set_body<commands::CommandId::get_pending_batch>(
            [this](commands::CallContext, commands::args::GetPendingBatch) -> asio::awaitable<commands::CommandResult> {
                const auto batch = co_await pending_batch_json(*tidy->ctx);
                co_return nlohmann::json::parse(batch.dump());
            });
    }
    void TearDown() override {
        tidy.reset();
        ShellFixture::TearDown();
    }
    std::expected<void, std::string> open() {
        auto done = asio::co_spawn(tidy->runtime.executor(), open_preview_window(*tidy->ctx), asio::use_future);
        EXPECT_TRUE(pump_until([&] { return done.wait_for(0s) == std::future_status::ready; }, 30s));
        return done.get();
    }
    std::string command(const std::vector<std::string>& argv) {
        std::string out;
        run_pumping(argv, &out);
        return out;
    }
    // The window's place on the screen as the X server reports it.
    std::pair<int, int> place() {
        const std::string info = command({"xwininfo", "-id", std::to_string(*shell->x11_window(kPreviewLabel))});
        auto value = [&](const std::string& key) {
            const auto at = info.find(key);
            return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
        };
        return {value("Absolute upper-left X:"), value("Absolute upper-left Y:")};
    }
    std::unique_ptr<TidyFixture> tidy;
};

TEST_F(PreviewWindow, OpensBesideThePetWithItsFixedLook) {
    // A batch whose names came from a hostile model: the page shows them as text.
    PendingBatch batch;
    batch.id = 3;
    batch.category = Category::fatture;
    batch.folder_name = "Bollette luce";
    batch.destination_dir = "/home/anna/Scrivania/Bollette luce";
    for (const char* name : {"<img src=x onerror=\"document.title='preso'\">.pdf", "2024-03-15_bolletta_Luce-Viva.pdf"}) {
        BatchItem item;
        item.id = static_cast<std::uint32_t>(batch.items.size() + 1);
        item.original_name = "scansione.pdf";
        item.proposed_name = name;
        batch.items.push_back(item);
    }
    batch.rejected = {{"foto.xyz", "Formato .xyz non supportato"}};
    tidy->run(tidy->ctx->pending.store(batch));

    const auto area = platform::work_area_at(800, 450);
    ASSERT_TRUE(area);
    // The pet near the right edge: the preview goes to its left, bottoms level.
    const PetWindowRect pet{area->right - 200, area->bottom - 260, 160, 200, area->scale};
    tidy->pet.rect = pet;
    ASSERT_TRUE(open());
    ASSERT_TRUE(shell->has_window(kPreviewLabel));
    ASSERT_TRUE(pump_until([&] { return shell->x11_window(kPreviewLabel).has_value(); }, 10s));
    const LogicalPoint expected = preview_position(pet, *area);
    EXPECT_EQ(expected.x, pet.x - kPreviewGap - kPreviewWidth);
    ASSERT_TRUE(pump_until([&] { return place() == std::pair{expected.x, expected.y}; }, 10s))
        << place().first << "," << place().second << " instead of " << expected.x << "," << expected.y;

    const auto xid = std::to_string(*shell->x11_window(kPreviewLabel));
    const std::string info = command({"xwininfo", "-id", xid});
    EXPECT_NE(info.find("Width: 600"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 520"), std::string::npos) << info;
    EXPECT_NE(info.find("Depth: 32"), std::string::npos) << "a transparent window\n" << info;
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    const std::string props = command({"xprop", "-id", xid});
    EXPECT_NE(props.find("_MOTIF_WM_HINTS"), std::string::npos) << "undecorated\n" << props;
    EXPECT_NE(props.find("program specified minimum size: 600 by 520"), std::string::npos) << props;
    EXPECT_NE(props.find("program specified maximum size: 600 by 520"), std::string::npos) << "fixed size\n" << props;
    EXPECT_NE(props.find("WM_NAME(UTF8_STRING) = \"Norvik\""), std::string::npos) << props;
    // Its page is the preview's, served from the program.
    ASSERT_TRUE(wait_in_page(std::string(kPreviewLabel), "return document.querySelectorAll('.files > li').length === 2;"));
    const auto page = eval(std::string(kPreviewLabel),
                           "return {title: document.getElementById('title').textContent, images: "
                           "document.querySelectorAll('img').length, names: "
                           "[...document.querySelectorAll('.field.name')].map((f) => f.value)};");
    EXPECT_EQ(page["title"], "Anteprima del riordino");
    EXPECT_EQ(page["images"], 0);
    ASSERT_FALSE(page["names"].empty());
    EXPECT_EQ(page["names"][0], "<img src=x onerror=\"document.title='preso'\">");
    // A picture of the screen beside the build, for a person to look at.
    if (const char* bin = std::getenv("NORVIK_BINARY_DIR")) {
        norvik::test::pump_for(800ms);  // the compositor draws it
        run_pumping({"import", "-window", "root", (std::filesystem::path(bin) / "preview-window.png").string()});
    }
}

TEST_F(PreviewWindow, ANewerPreviewReplacesTheOldOne) {
    tidy->pet.rect.reset();  // no pet to stand beside: centred
    ASSERT_TRUE(open());
    ASSERT_TRUE(shell->has_window(kPreviewLabel));
    // The old window stays while it is asked to close: the new one waits for the label.
    tidy->ctx->pet.close_preview_window = [this] {
        shell::on_main([this] { shell->close_window(kPreviewLabel); });
    };
    ASSERT_TRUE(open());
    EXPECT_TRUE(shell->has_window(kPreviewLabel));

    // A label that never frees fails the opening after its waits.
    tidy->ctx->pet.close_preview_window = [] {};
    tidy->ctx->tuning.preview_retry_pause = 1ms;
    const auto failed = open();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("preview"), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace norvik::organizer::test
