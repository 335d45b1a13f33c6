// A new file under the first free name, never over an existing one.
#include <gtest/gtest.h>

#include "platform/unique_output.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;

// Passes write_all's own result on, so a write that fails reaches the caller of unique_output_path
// as its error. The four bytes are what the tests read back.
std::expected<void, IoError> write_text(OutputFile& f) { return f.write_all("ciao", 4); }

TEST(UniqueOutputTest, TheFirstFreeNameIsTaken) {
    test::TempDir dir;
    struct Case {
        std::vector<std::string> present;
        const char* wanted;
        const char* made;
    };
    // Counting starts at 2 and stops at the first gap: with Unione.pdf and Unione_3.pdf present
    // the answer is Unione_2.pdf. The number goes before the last dot only, so a.b.ics becomes
    // a.b_2.ics, and a name without a dot gets it at the end.
    const Case cases[] = {
        {{}, "Unione.pdf", "Unione.pdf"},
        {{"Unione.pdf", "Unione_2.pdf", "Unione_3.pdf"}, "Unione.pdf", "Unione_4.pdf"},
        {{"Unione.pdf", "Unione_3.pdf"}, "Unione.pdf", "Unione_2.pdf"},
        {{"note"}, "note", "note_2"},
        {{"a.b.ics"}, "a.b.ics", "a.b_2.ics"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, or the files of one case would take names in the next.
        test::TempDir folder;
        for (const auto& name : c.present) test::write_file(folder / name, "vecchio");
        const auto made = unique_output_path(folder.path(), c.wanted, write_text);
        ASSERT_TRUE(made) << made.error().message;
        EXPECT_EQ(*made, folder / c.made);
        EXPECT_EQ(test::read_file(*made), "ciao");
        // The old files still hold their old text, which shows that none was opened for writing on
        // the way to the free name.
        for (const auto& name : c.present) EXPECT_EQ(test::read_file(folder / name), "vecchio") << name;
    }
}

TEST(UniqueOutputTest, ALinkOfTheNameIsNeverWrittenThrough) {
    test::TempDir dir;
    // The link's target doesn't exist, so a check that follows links would call x.pdf free, and
    // writing there would create altrove.pdf.
    fs::create_symlink(dir / "altrove.pdf", dir / "x.pdf");  // dangling
    const auto made = unique_output_path(dir.path(), "x.pdf", write_text);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, dir / "x_2.pdf");
    EXPECT_FALSE(fs::exists(dir / "altrove.pdf"));
}

TEST(UniqueOutputTest, AFailedWriterLeavesNothingAndAllNamesTakenIsAnError) {
    test::TempDir dir;
    // The writer fails after five bytes are already in the file, so the half-written file has to
    // go and the writer's own message has to come back unchanged.
    const auto failed = unique_output_path(dir.path(), "x.pdf", [](OutputFile& f) -> std::expected<void, IoError> {
        (void)f.write_all("mezzo", 5);
        return std::unexpected(IoError::with_text(std::errc::io_error, "il motore si è fermato"));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "il motore si è fermato");
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));

    test::write_file(dir / "x.pdf", "");
    // x.pdf and x_2.pdf to x_999.pdf are now all taken. The search ends at 999, so x_1000.pdf must
    // not appear even though it is free.
    for (int n = 2; n <= 999; ++n) test::write_file(dir / ("x_" + std::to_string(n) + ".pdf"), "");
    const auto full = unique_output_path(dir.path(), "x.pdf", write_text);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, "troppi file con lo stesso nome");
    EXPECT_FALSE(fs::exists(dir / "x_1000.pdf"));

    const auto missing = unique_output_path(dir / "manca", "x.pdf", write_text);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory) << "the folder is not created";
}

}  // namespace
}  // namespace norvik::platform
