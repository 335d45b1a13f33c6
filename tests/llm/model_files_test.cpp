// Model file names, presence, the memory floor, and the GB texts.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/gb_text.h"
#include "core/language.h"
#include "llm/model_files.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;

// Creates the file, or empties an existing one, then stretches it to `size` with ftruncate, so a
// second call on the same path replaces the earlier size. The content reads back as zeros, which
// is enough for checks that look at size and file type. The ASSERT macros need a void function,
// and a failure returns from this helper only: the calling test goes on.
void make_sized_file(const fs::path& p, std::uint64_t size) {
    fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse: no disk used
    ::close(fd);
}

TEST(ModelFileName, KeepsOnePlainNameAndReplacesAnythingElse) {
    const std::string fallback(kSmallModel.file_name);
    const struct {
        const char* stored;
        std::string expected;
    } cases[] = {
        {"custom.gguf", "custom.gguf"},
        {"custom.gguf/", "custom.gguf"},
        {"..gguf", "..gguf"},
        {"", fallback},
        {".", fallback},
        {"..", fallback},
        {"../custom.gguf", fallback},
        {"sub/custom.gguf", fallback},
        {"sub\\custom.gguf", fallback},
        {"/abs/custom.gguf", fallback},
        {"\\\\server\\share\\m.gguf", fallback},
        {"C:custom.gguf", fallback},
        {"C:\\models\\custom.gguf", fallback},
    };
    // One trailing slash is dropped and the name kept, while a name with a folder part falls back
    // whole: "sub/custom.gguf" doesn't become "custom.gguf". Backslashes and drive prefixes are
    // refused too, although Linux allows them in a file name.
    for (const auto& c : cases) {
        ModelConfig m = model_config_from_catalogue(kSmallModel);
        // Only the name changes, so the rest of the config is still the small model's and the
        // fallback is that model's own file name.
        m.file_name = c.stored;
        EXPECT_EQ(model_file_name(m), c.expected) << "stored: " << c.stored;
    }
}

TEST(ModelFilePresent, NeedsARegularFileOfTheExactSize) {
    test::TempDir dir;
    const ModelConfig small = model_config_from_catalogue(kSmallModel);
    const fs::path file = dir / std::string(kSmallModel.file_name);
    EXPECT_FALSE(model_file_present(small, dir.path()));
    // One byte short, then one byte over: the size must match exactly, so a partly written file
    // doesn't count.
    make_sized_file(file, kSmallModel.size - 1);
    EXPECT_FALSE(model_file_present(small, dir.path()));
    make_sized_file(file, kSmallModel.size + 1);
    EXPECT_FALSE(model_file_present(small, dir.path()));
    make_sized_file(file, kSmallModel.size);
    EXPECT_TRUE(model_file_present(small, dir.path()));
    EXPECT_TRUE(catalogue_model_present(dir.path(), kSmallModel));
    EXPECT_FALSE(catalogue_model_present(dir.path(), kLargeModel));

    // A folder with the model's name is no model.
    fs::create_directories(dir / std::string(kLargeModel.file_name));
    EXPECT_FALSE(catalogue_model_present(dir.path(), kLargeModel));

    // Nor is a link to a model of the right size: the server is never
    // started on one, so counting it present left the model never fetched.
    fs::rename(file, dir / "elsewhere.gguf");
    fs::create_symlink(dir / "elsewhere.gguf", file);
    // The link leads to a regular file of the exact size, so a check that followed links would say
    // true here.
    EXPECT_FALSE(model_file_present(small, dir.path()));
    fs::remove(file);
    // Puts the real file back under its own name; the last check below needs it there.
    fs::rename(dir / "elsewhere.gguf", file);

    // A bad name in the settings looks for the small model's file.
    ModelConfig odd = small;
    odd.file_name = "sub\\x.gguf";
    EXPECT_TRUE(model_file_present(odd, dir.path()));
}

TEST(MemoryFloor, FollowsTheLimitAndTheUsersChoice) {
    EXPECT_TRUE(memory_allows_model(0, false)) << "no figure never counts as too little";
    // The floor is 5.5 GiB: 5.5 × 1073741824 = 5905580032 bytes. This figure is one byte under it,
    // and the floor itself passes.
    EXPECT_FALSE(memory_allows_model(5905580031ULL, false));
    EXPECT_TRUE(memory_allows_model(5905580031ULL, true));
    EXPECT_TRUE(memory_allows_model(5905580032ULL, false));

    test::TempDir dir;
    const ModelConfig small = model_config_from_catalogue(kSmallModel);
    make_sized_file(dir / std::string(kSmallModel.file_name), kSmallModel.size);
    EXPECT_FALSE(model_ready(small, dir.path(), 5905580031ULL, false));
    EXPECT_TRUE(model_ready(small, dir.path(), 5905580031ULL, true));
    // A figure of 0 passes the memory check, so the false here comes from the large model's file
    // not being in the folder.
    EXPECT_FALSE(model_ready(model_config_from_catalogue(kLargeModel), dir.path(), 0, false));

    LanguageOverride it(Language::it);
    // The memory text appears only when the memory check fails. With a figure of 0, or once the
    // user has accepted the low memory, the download text is given instead.
    EXPECT_EQ(model_unavailable_message(5905580031ULL, false),
              "Memoria insufficiente per il modello linguistico: vedi Impostazioni, Modello.");
    EXPECT_EQ(model_unavailable_message(0, false), "Il modello linguistico non è ancora pronto: download in corso.");
    LanguageOverride en(Language::en);
    EXPECT_EQ(model_unavailable_message(5905580031ULL, true),
              "The language model isn't ready yet: download in progress.");
}

TEST(GbText, RoundsToATenthOfAGibibyte) {
    const struct {
        std::uint64_t bytes;
        const char* it;
        const char* en;
    } cases[] = {
        {0, "0 GB", "0 GB"},
        {8ULL << 30, "8 GB", "8 GB"},
        {17179869184ULL, "16 GB", "16 GB"},
        {7346395552ULL, "6,8 GB", "6.8 GB"},
        {2147023008ULL, "2 GB", "2 GB"},
        {2356738208ULL, "2,2 GB", "2.2 GB"},
        {15569256447ULL, "14,5 GB", "14.5 GB"},
        {8428873319ULL, "7,9 GB", "7.9 GB"},  // 7.85 GiB: halves go up
        {53687092ULL, "0,1 GB", "0.1 GB"},
        {53687091ULL, "0 GB", "0 GB"},
        {UINT64_MAX, "17179869184 GB", "17179869184 GB"},
    };
    // A tenth of a GiB is 107374182.4 bytes, so the step from 0 to 0.1 lies at 53687091.2, between
    // the two neighbouring cases. A zero decimal is dropped: 2147023008 bytes is about 1.9996 GiB
    // and shows as "2 GB". UINT64_MAX catches arithmetic that wraps, such as multiplying by ten or
    // adding a half step in 64 bits before dividing.
    for (const auto& c : cases) {
        EXPECT_EQ(format_gb(c.bytes, Language::it), c.it) << c.bytes;
        EXPECT_EQ(format_gb(c.bytes, Language::en), c.en) << c.bytes;
    }
}

}  // namespace
}  // namespace norvik
