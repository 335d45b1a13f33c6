// Norvik installed as a Linux user installs a program: `cmake --install` into
// a prefix puts it in the freedesktop places, and the program started as
// <prefix>/bin/norvik finds its helpers beside itself and its skin under
// share. The user has a model file of their own, placed in the models folder
// and named in the `model` section of config.json as the README says: no
// download starts, a dropped PDF is read by the installed PDF helper and
// classified by the installed model server with that model, and the preview
// opens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <utility>

#include "app/run_support.h"
#include "app/xdnd_drop.h"
#include "extract/doc_fixtures.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::command_output;

bool executable(const fs::path& p) { return ::access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p); }

// Width and height from a PNG's header; zeros when it is none.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file) {
    const std::string bytes = test::read_file(file).substr(0, 24);
    if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG" || bytes.substr(12, 4) != "IHDR") return {0, 0};
    const auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
        return v;
    };
    return {be32(16), be32(20)};
}

TEST(InstalledOnDisplay, AnInstalledNorvikFindsItsPartsAndUsesAModelFileTheUserPlaced) {
    const std::string display = test::test_display();
    test::TempDir t{"norvik-install"};
    const fs::path prefix = fs::weakly_canonical(t.path()) / "usr";

    // Stripped, as the package ships it: the program with its debugging
    // information is hundreds of megabytes.
    test::ChildProcess install({test::required_env("NORVIK_CMAKE"), "--install", test::required_env("NORVIK_BINARY_DIR"), "--prefix",
                                prefix.string(), "--strip"});
    ASSERT_EQ(install.wait(600s), 0) << install.stderr_text();

    // The freedesktop places.
    const fs::path program_dir = prefix / "lib/norvik";
    ASSERT_TRUE(fs::is_symlink(prefix / "bin/norvik"));
    EXPECT_EQ(fs::read_symlink(prefix / "bin/norvik"), "../lib/norvik/norvik");
    for (const char* part : {"norvik", "norvik-pdf", "norvik-keys", "llama-server"}) EXPECT_TRUE(executable(program_dir / part)) << part;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/norvik/skin/manifest.json"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/norvik/licenses/llama.cpp.txt"));
    const fs::path entry = prefix / "share/applications/com.quarnet.norvik.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    EXPECT_EQ(command_output("desktop-file-validate '" + entry.string() + "' 2>&1; echo $?"), "0\n");
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/com.quarnet.norvik.svg"));
    for (const std::uint32_t size : {16u, 48u, 256u}) {
        const std::string side = std::to_string(size);
        const fs::path png = prefix / "share/icons/hicolor" / (side + "x" + side) / "apps/com.quarnet.norvik.png";
        EXPECT_EQ(png_size(png), (std::pair{size, size})) << png;
    }

    // The installed model server, still run from its place, on one thread: its
    // spinning thread pool crawls on a machine busy with other work.
    fs::rename(program_dir / "llama-server", program_dir / "llama-server.real");
    test::write_file(program_dir / "llama-server",
                     "#!/bin/sh\nexec \"$(dirname \"$0\")/llama-server.real\" \"$@\" -t 1 -tb 1\n");
    fs::permissions(program_dir / "llama-server", fs::perms::owner_all);

    // A user with a model file of their own: put in the models folder and
    // named in config.json, nothing else set up.
    const fs::path home = t / "home";
    auto env = test::fresh_user(home, "it_IT.UTF-8", display);
    const fs::path data = home / ".local/share/com.quarnet.norvik";
    const fs::path model = data / "models/mio-modello.gguf";
    fs::create_directories(model.parent_path());
    test::ChildProcess writer({test::required_env("NORVIK_MAKE_TINY_MODEL"), model.string()});
    ASSERT_EQ(writer.wait(60s), 0) << writer.stderr_text();
    test::write_file(data / "config.json", R"({"model": {"url": "", "sha256": ")" + test::sha256_of(model) +
                                               R"(", "size": )" + std::to_string(fs::file_size(model)) +
                                               R"(, "file_name": "mio-modello.gguf"}})" "\n");
    const fs::path invoice = home / "Documenti/fattura_acme.pdf";
    fs::create_directories(invoice.parent_path());
    test::make_text_pdf(invoice, {{"Fattura numero 42 di ACME Forniture srl", "Totale da pagare 120,00 euro",
                                   "Scadenza 30 giugno"}});

    test::ChildProcess p({(prefix / "bin/norvik").string()}, env);
    const fs::path log = data / "logs/norvik.log";
    ASSERT_TRUE(test::wait_until([&] { return test::log_contains(log, "[webview:zirla] zirla (avvio)"); },
                                 test::kStartLimit))
        << p.stderr_text() << test::read_file(log);
    EXPECT_TRUE(test::log_contains(log, "llama-server: " + (program_dir / "llama-server").string()))
        << test::read_file(log);
    EXPECT_TRUE(fs::is_regular_file(data / "skin/manifest.json")) << "the shared skin was found and installed";

    const auto dropped = test::drop_on_pet(display, p.pid(), {invoice}, log, test::kStartLimit);
    ASSERT_TRUE(dropped) << dropped.error() << "\n" << test::read_file(log);
    ASSERT_TRUE(test::wait_until([&] { return test::norvik_window_of(display, p.pid(), 600, 520).has_value(); },
                                 test::kTidyLimit))
        << test::read_file(log);
    EXPECT_GT(fs::file_size(data / "logs/llama-server.log"), 0u);
    EXPECT_FALSE(test::log_contains(log, "download del modello")) << "the user's model needs no download";

    p.signal(SIGTERM);
    ASSERT_EQ(p.wait(test::kStartLimit), 0) << p.stderr_text();
    EXPECT_TRUE(test::log_contains(log, "Norvik chiusa"));
}

}  // namespace
}  // namespace norvik
