// The folder rule of the accepted paths and the gate of the PDF tools.
#include <gtest/gtest.h>

#include "accepted_paths/admission.h"
#include "core/language.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

class AdmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(Language::it);
        fs::create_directories(dir.path() / "Docs/Sub");
        fs::create_directories(dir.path() / "Other");
        test::write_file(dir / "Docs/Sub/b.pdf", "b");
        test::write_file(dir / "Docs/a.pdf", "a");
        test::write_file(dir / "Other/c.pdf", "c");
    }
    void accept(const fs::path& p) { list.accept(std::vector<fs::path>{p}); }

    test::TempDir dir;
    AcceptedPaths list;
};

TEST_F(AdmissionTest, AFolderAdmitsWhatLiesInsideWhileItIsAFolder) {
    accept(dir / "Docs");
    accept(dir / "Other/c.pdf");
    const fs::path root = dir.path();
    struct Case {
        fs::path path;
        bool accepted;
    };
    const Case cases[] = {
        {root / "Docs", true},
        {root / "Docs/Sub/b.pdf", true},
        {root.string() + "//Docs/./a.pdf", true},
        {root / "Docs/not-yet-there.pdf", true},
        {root / "docs/a.pdf", false},             // letter case counts
        {root / "Other/c.pdf", true},
        {root / "Other/c.pdf/x", false},          // a file admits nothing below it
        {root / "Other/d.pdf", false},
        {root / "Docs/../Other/c.pdf", false},    // ".." is never accepted
        {root / "Docs/Sub/../a.pdf", false},
        {root / "Docsx/a.pdf", false},
    };
    for (const auto& c : cases) EXPECT_EQ(list.is_accepted_path(c.path), c.accepted) << c.path;
    fs::remove_all(root / "Docs");
    EXPECT_FALSE(list.is_accepted_path(root / "Docs/Sub/b.pdf"));
    EXPECT_TRUE(list.is_accepted_path(root / "Docs")) << "the entry itself stays";
}

// A link inside a dropped folder must not lead to files the user never
// handed over; a link that stays inside is fine, and so is a dropped link.
TEST_F(AdmissionTest, LinksInsideAFolderCannotLeadOutOfIt) {
    fs::create_directory_symlink(dir / "Other", dir / "Docs/out");
    fs::create_symlink(dir / "Other/c.pdf", dir / "Docs/c-link.pdf");
    fs::create_symlink(dir / "Docs/a.pdf", dir / "Docs/Sub/a-link.pdf");
    fs::create_directory_symlink(dir / "Docs", dir / "docs-link");
    accept(dir / "Docs");
    accept(dir / "docs-link");
    EXPECT_FALSE(list.is_accepted_path(dir / "Docs/out/c.pdf"));
    EXPECT_FALSE(list.is_accepted_path(dir / "Docs/c-link.pdf"));
    EXPECT_FALSE(list.is_accepted_path(dir / "Docs/out/missing.pdf"));
    EXPECT_TRUE(list.is_accepted_path(dir / "Docs/Sub/a-link.pdf"));
    EXPECT_TRUE(list.is_accepted_path(dir / "docs-link/Sub/b.pdf"));
}

TEST_F(AdmissionTest, TheGateChecksCountThenPlaceThenHandingOver) {
    accept(dir / "Docs");
    const std::string inside = (dir / "Docs/a.pdf").string();
    const std::string outside = (dir / "Other/c.pdf").string();
    const std::string too_many = "Sono troppi file insieme: al massimo 200.";
    const std::string not_local = "Solo file di questo computer: trascinali da una sua cartella.";
    const std::string not_given = "Si usano solo i file trascinati in questa finestra o scelti da qui.";
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::string error;  // empty: admitted
    };
    const std::vector<Case> cases{
        {"nothing", {}, ""},
        {"two hundred", std::vector<std::string>(200, inside), ""},
        {"201 paths, even when none is local", std::vector<std::string>(201, "rel.pdf"), too_many},
        {"relative beside never handed over", {outside, "rel.pdf"}, not_local},
        {"network share", {"//server/share/a.pdf"}, not_local},
        {"verbatim form", {"\\\\?\\C:\\a.pdf"}, not_local},
        {"drive letter", {"C:\\Docs\\a.pdf"}, not_local},
        {"empty text", {""}, not_local},
        {"a NUL inside", {inside + std::string(1, '\0') + "x"}, not_local},
        {"never handed over", {inside, outside}, not_given},
        {"through a parent folder", {(dir / "Docs/../Other/c.pdf").string()}, not_given},
    };
    for (const auto& c : cases) {
        const auto got = admit_pdf_inputs(list, c.paths);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.what << ": " << got.error();
            EXPECT_EQ(got->size(), c.paths.size()) << c.what;
        } else {
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error(), c.error) << c.what;
        }
    }
    set_ui_language(Language::en);
    EXPECT_EQ(admit_pdf_inputs(list, std::vector<std::string>{outside}).error(),
              "Only files dragged into this window or chosen here can be used.");
    set_ui_language(Language::it);
}

// A dropped name that is not UTF-8 reaches the page as its marked text; the
// gate takes that text back to the exact bytes, and a marked text that names
// no entry is nothing of this computer.
TEST_F(AdmissionTest, AMarkedTextLeadsBackToTheBytesHandedOver) {
    const fs::path raw = dir / "Docs/fattura-\xe8.pdf";
    test::write_file(raw, "x");
    accept(raw);
    const std::string marked = list.page_text(raw);
    ASSERT_TRUE(marked.starts_with("raw:")) << marked;
    const auto got = admit_pdf_inputs(list, std::vector<std::string>{marked});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->front().native(), raw.native());
    EXPECT_EQ(admit_pdf_inputs(list, std::vector<std::string>{"raw:999:fattura-\xef\xbf\xbd.pdf"}).error(),
              "Solo file di questo computer: trascinali da una sua cartella.");
    // The lossy text alone is another name, never handed over.
    const std::string lossy = marked.substr(marked.find(':', 4) + 1);
    EXPECT_EQ(admit_pdf_inputs(list, std::vector<std::string>{lossy}).error(),
              "Si usano solo i file trascinati in questa finestra o scelti da qui.");
}

}  // namespace
}  // namespace norvik
