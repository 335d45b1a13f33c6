// The pending batch record and its page form, the votes of a drop, the pet's
// summary lines, the preview's place beside the pet and the file digest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <openssl/evp.h>

#include "core/language.h"
#include "languages.h"
#include "organizer/batch.h"
#include "organizer/batch_assembly.h"
#include "organizer/file_digest.h"
#include "organizer/preview_window.h"
#include "organizer/summary_lines.h"
#include "support/temp_dir.h"

namespace norvik::organizer {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::Languages;

// Relies on ordered_json keeping members in insertion order, so comparing the result with a vector
// checks both which fields are written and the order they come in.
std::vector<std::string> keys(const ordered_json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

// Two items cover both shapes of an entry: one analysed and accepted, one duplicate without an
// analysis. The key lists are compared whole, so adding, dropping or moving a field in
// batch_to_json has to be matched here.
TEST(BatchJson, KeysInOrderAndInternalsKeptBack) {
    Languages l(Language::en, Language::en);
    // With nothing pending the page gets JSON null, not an object with empty fields.
    EXPECT_TRUE(batch_to_json(std::nullopt).is_null());
    PendingBatch b;
    b.id = 7;
    b.category = Category::fatture;
    b.folder_name = "Bollette";
    b.destination_dir = "/home/anna/Scrivania/Bollette";
    BatchItem ok;
    ok.id = 1;
    ok.source_path = "/d/a.pdf";
    ok.original_name = "a.pdf";
    ok.proposed_name = "x.pdf";
    classify::Analysis a;
    a.nuovo_nome = "x";
    ok.analysis = a;
    ok.ocr = true;
    // A digest of 64 equal letters cannot turn up in the output by chance, so the search at the
    // end of the test finds it only if the field was really written.
    ok.sha256 = std::string(64, 'a');
    BatchItem dup;
    dup.id = 2;
    dup.status = ItemStatus::duplicate;
    // A file that repeats another of the same drop has no archive document, so the id is absent
    // and the date empty; only the label tells where its twin is.
    dup.duplicate_of = DuplicateOf{std::nullopt, "", "this same batch"};
    dup.ocr_error = "text recognition didn't work";
    b.items = {ok, dup};
    b.rejected = {{"c.xyz", "Unsupported format: .xyz"}};
    b.not_read = 3;
    const ordered_json j = batch_to_json(b);
    EXPECT_EQ(keys(j), (std::vector<std::string>{"id", "category", "folder_name", "destination_dir", "items", "rejected",
                                                 "destination_warning", "move_files", "cloud_warning", "not_read"}));
    EXPECT_EQ(j["category"], "fatture");
    // An optional without a value still gets its key, with null as the value, so the key list
    // stays the same for each batch.
    EXPECT_TRUE(j["destination_warning"].is_null());
    EXPECT_EQ(j["not_read"], 3);
    EXPECT_EQ(keys(j["items"][0]), (std::vector<std::string>{"id", "source_path", "original_name", "proposed_name",
                                                             "status", "analysis", "duplicate_of", "ocr", "ocr_error"}));
    EXPECT_EQ(j["items"][0]["status"], "ok");
    EXPECT_EQ(j["items"][0]["analysis"]["nuovo_nome"], "x");
    EXPECT_TRUE(j["items"][0]["duplicate_of"].is_null());
    EXPECT_EQ(j["items"][1]["status"], "duplicate");
    EXPECT_TRUE(j["items"][1]["analysis"].is_null());
    EXPECT_EQ(keys(j["items"][1]["duplicate_of"]), (std::vector<std::string>{"document_id", "organized_at", "where_label"}));
    EXPECT_TRUE(j["items"][1]["duplicate_of"]["document_id"].is_null());
    // Each inner pair starts with a string, so the library reads the list as an object with two
    // members and not as an array of arrays.
    EXPECT_EQ(j["rejected"][0], (ordered_json{{"name", "c.xyz"}, {"reason", "Unsupported format: .xyz"}}));
    // Searching the whole dump, not one field, also catches a digest written under another key or
    // at another level.
    EXPECT_EQ(j.dump().find(std::string(64, 'a')), std::string::npos) << "the digest stays native";
}

// The category is settled first, and the folder name is then looked for only among the votes of
// that category, so a good name given for a losing category is not used.
TEST(Votes, MostVotesFirstComeAndItsOwnFolderName) {
    Languages l(Language::it, Language::it);
    using V = std::vector<BatchVote>;
    struct Case {
        V votes;
        Category category;
        std::string folder;
    };
    // In the second case fatture and lavoro have two votes each and fatture came first. In the
    // third viaggio wins 3 to 2; "?*" and "..." leave no usable name, so "Biglietti" is taken.
    // "///" leaves nothing at all and falls back to "Documenti". In "Bollette: luce/gas" the
    // forbidden characters become spaces and double spaces shrink to one; 70 letters are cut to
    // 60.
    const Case cases[] = {
        {{}, Category::altro, "Documenti"},
        {{{Category::fatture, "Bollette luce"}, {Category::fatture, ""}, {Category::lavoro, "Verbali"},
          {Category::lavoro, "Contratti"}},
         Category::fatture, "Bollette luce"},
        {{{Category::fatture, "F1"}, {Category::fatture, "F2"}, {Category::viaggio, "?*"}, {Category::viaggio, "..."},
          {Category::viaggio, "Biglietti"}},
         Category::viaggio, "Biglietti"},
        {{{Category::scuola, "///"}}, Category::scuola, "Documenti"},
        {{{Category::lavoro, "Bollette: luce/gas"}}, Category::lavoro, "Bollette luce gas"},
        {{{Category::lavoro, std::string(70, 'v')}}, Category::lavoro, std::string(60, 'v')},
    };
    for (const auto& c : cases) {
        const auto [category, folder] = vote_category_and_folder(c.votes);
        EXPECT_EQ(category, c.category);
        EXPECT_EQ(folder, c.folder);
    }
    // The second argument is the folder language. The interface stays Italian here and the
    // fallback name still turns English, so it follows the folder language alone.
    Languages e(Language::it, Language::en);
    EXPECT_EQ(vote_category_and_folder({}).second, "Documents");
}

// Covers the numbering of equal names, the prefix for unread files and the names of duplicates in
// one batch, because the items share one destination and can collide with each other as well as
// with files on disk.
TEST(ProposeNamesTask, ItemsNamesAndDestination) {
    Languages l(Language::it, Language::it);
    norvik::test::TempDir dir;
    // The destination already holds a copia.pdf, so the reading with that name has to be numbered
    // although no other reading uses it.
    norvik::test::write_file(dir / "Bollette luce" / "copia.pdf", "x");
    // The proposed name is passed without an extension; the expected "bolletta.pdf" shows that the
    // extension is added afterwards.
    auto classified = [](Category c, std::string folder, std::string name) {
        classify::Analysis a;
        a.nuovo_nome = std::move(name);
        return Classified{a, std::move(folder), c};
    };
    std::vector<FileReading> readings{
        {"/d/a.pdf", "a.pdf", classified(Category::fatture, "Bollette luce", "bolletta")},
        {"/d/b.pdf", "b.pdf", classified(Category::fatture, "", "bolletta")},
        {"/d/Scan 1.pdf", "Scan 1.pdf", ItemStatus::no_text},
        {"/d/copia.pdf", "copia.pdf", ItemStatus::duplicate},
        {"/d/x\xFF.pdf", "x\xEF\xBF\xBD.pdf", ItemStatus::duplicate},
        {"/d/Brutto?.pdf", "Brutto?.pdf", ItemStatus::duplicate},
    };
    // Only the first two readings carry a vote. Both say fatture, and as the second has no folder
    // name the first one's "Bollette luce" names the folder under dir.
    const PendingBatch b = propose_names_task(readings, {{"z.xyz", "Formato .xyz non supportato"}}, dir.path(), 9);
    EXPECT_EQ(b.id, 9u);
    EXPECT_EQ(b.category, Category::fatture);
    EXPECT_EQ(b.folder_name, "Bollette luce");
    EXPECT_EQ(b.destination, dir / "Bollette luce");
    EXPECT_EQ(b.rejected.size(), 1u);
    std::vector<std::string> names;
    std::vector<std::uint32_t> ids;
    for (const auto& item : b.items) {
        names.push_back(item.proposed_name);
        ids.push_back(item.id);
    }
    // The second "bolletta" becomes bolletta_2.pdf because the first has taken the name, and
    // copia.pdf becomes copia_2.pdf because of the file on disk. The scan without text keeps its
    // own name behind "da_verificare_". A duplicate's name is not tidied: "Brutto?.pdf" keeps its
    // question mark.
    EXPECT_EQ(names, (std::vector<std::string>{"bolletta.pdf", "bolletta_2.pdf", "da_verificare_Scan 1.pdf",
                                               "copia_2.pdf", "x\xEF\xBF\xBD.pdf", "Brutto?.pdf"}));
    // Ids count from 1 in the order of the readings, whatever the status, so duplicates and unread
    // files use up a number too.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(b.items[4].source, fs::path("/d/x\xFF.pdf"));  // file work keeps the raw path
    // The byte FF is not valid UTF-8 and is replaced by U+FFFD (EF BF BD) in the text form. That
    // form goes into the page's JSON, and the library's dump throws on invalid UTF-8 by default.
    EXPECT_EQ(b.items[4].source_path, "/d/x\xEF\xBF\xBD.pdf");
    EXPECT_EQ(b.items[2].status, ItemStatus::no_text);
    EXPECT_FALSE(b.items[2].analysis);
}

// Sets just what the tests of the summary lines and the cloud warning vary; category, folder and
// destination keep their defaults.
PendingBatch with_items(std::vector<BatchItem> items, std::vector<FileProblem> rejected = {}, std::uint32_t not_read = 0) {
    PendingBatch b;
    b.items = std::move(items);
    b.rejected = std::move(rejected);
    b.not_read = not_read;
    return b;
}

BatchItem item(ItemStatus status, std::string name = "a.pdf", std::optional<std::string> ocr_error = std::nullopt) {
    BatchItem i;
    i.status = status;
    i.original_name = std::move(name);
    i.ocr_error = std::move(ocr_error);
    return i;
}

// A duplicate of an archived document has an id, here 4, and a date, unlike a repeat inside the
// same drop, which has neither.
BatchItem archived(std::string at, std::string label) {
    BatchItem i = item(ItemStatus::duplicate);
    i.duplicate_of = DuplicateOf{4, std::move(at), std::move(label)};
    return i;
}

// Rejected files, files without text and files the model failed on all count as problems. A single
// one is named with its reason; from two on the line gives only the number.
TEST(SummaryLines, ProblemLine) {
    Languages l(Language::it, Language::it);
    EXPECT_FALSE(problem_line(with_items({item(ItemStatus::ok)})));
    EXPECT_EQ(problem_line(with_items({item(ItemStatus::ok)}, {{"a.XYZ", "Formato .xyz non supportato"}})),
              "Ecco cosa propongo. a.XYZ: Formato .xyz non supportato");
    EXPECT_EQ(problem_line(with_items({item(ItemStatus::no_text, "s.pdf")})),
              "Ecco cosa propongo. s.pdf: non trovo testo (forse è una scansione), l'ho segnato da verificare.");
    // Same status as the case before, but a recognition error is present, so the sentence quotes
    // that error and no longer guesses that the file is a scan.
    EXPECT_EQ(problem_line(with_items({item(ItemStatus::no_text, "s.pdf", "il riconoscimento del testo non ha funzionato")})),
              "Ecco cosa propongo. s.pdf: non sono riuscita a leggere la scansione (il riconoscimento del testo non ha "
              "funzionato), l'ho segnato da verificare.");
    EXPECT_EQ(problem_line(with_items({item(ItemStatus::llm_failed, "m.pdf")})),
              "Ecco cosa propongo. m.pdf: il mio cervello non è riuscito a leggerlo, l'ho segnato da verificare.");
    // One failed item and one rejected file make 2: the count adds up both lists.
    EXPECT_EQ(problem_line(with_items({item(ItemStatus::llm_failed)}, {{"b", "r"}})),
              "Ecco cosa propongo, ma 2 file hanno un problema: guarda l'anteprima.");
}

TEST(SummaryLines, DuplicatesAndStop) {
    Languages l(Language::it, Language::it);
    EXPECT_FALSE(duplicates_line(with_items({item(ItemStatus::ok)})));
    BatchItem same = item(ItemStatus::duplicate);
    same.duplicate_of = DuplicateOf{std::nullopt, "", "questo stesso gruppo"};
    EXPECT_EQ(duplicates_line(with_items({same})), "Due file sono uguali: uno l'ho lasciato fuori.");
    // The stored time is reduced to day and month: 2026-03-05 10:12:00 reads "5 marzo", without
    // the leading zero, the year or the hour.
    EXPECT_EQ(duplicates_line(with_items({archived("2026-03-05 10:12:00", "Documenti/Fatture")})),
              "Questo l'avevo già riordinato il 5 marzo (Documenti/Fatture): l'ho lasciato fuori.");
    EXPECT_EQ(duplicates_line(with_items({archived("ieri", "Documenti/Fatture")})),
              "Questo l'avevo già riordinato (Documenti/Fatture): l'ho lasciato fuori.");
    // The text has the form of a date, but February has no 30th day. It is treated like the
    // unreadable "ieri" above: the date is left out and the place stays.
    EXPECT_EQ(duplicates_line(with_items({archived("2026-02-30 10:12:00", "X")})),
              "Questo l'avevo già riordinato (X): l'ho lasciato fuori.");
    // An archived duplicate and a repeat within the drop are counted together, and with two or
    // more neither date nor place is given.
    EXPECT_EQ(duplicates_line(with_items({archived("2026-03-05", "X"), same})),
              "2 file li avevo già riordinati: li ho lasciati fuori.");
    // A not_read of zero means that reading was not stopped early, so there is no line.
    EXPECT_FALSE(stop_line(with_items({})));
    EXPECT_EQ(stop_line(with_items({}, {}, 1)),
              "Ho smesso di leggere: ecco i file già letti. Uno non l'ho letto e resta dov'è.");
    EXPECT_EQ(stop_line(with_items({}, {}, 3)),
              "Ho smesso di leggere: ecco i file già letti. Altri 3 non li ho letti e restano dove sono.");
    // The folder language is still Italian, yet the sentence, the month name and the order of day
    // and month are English: they follow the interface language.
    Languages e(Language::en, Language::it);
    EXPECT_EQ(duplicates_line(with_items({archived("2026-12-01 08:00:00", "A/B")})),
              "I had already tidied this one up on 1 December (A/B): I left it out.");
}

TEST(CloudCheck, FoldersOfSynchronisedClouds) {
    // A folder name counts whole, or with a suffix after a dash as in "OneDrive - Studio", so
    // "OneDriveBackup" is no match. Letter case is ignored and both kinds of separator work.
    // "Mobile Documents" counts only below a Library folder.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"C:\\Users\\Utente\\OneDrive - Studio\\Fatture\\x.pdf", "OneDrive"},
        {"/home/anna/OneDrive/x.pdf", "OneDrive"},
        {"/home/anna/onedrive-personale/x.pdf", "OneDrive"},
        {"/Users/anna/Library/Mobile Documents/x.pdf", "iCloud Drive"},
        {"/Users/anna/LIBRARY/CloudStorage/iCloudDrive-abc/x.pdf", "iCloud Drive"},
        {"/home/anna/iCloudDrive/x.pdf", "iCloud Drive"},
        {"/home/anna/OneDriveBackup/x.pdf", std::nullopt},
        {"/home/anna/Mobile Documents/x.pdf", std::nullopt},
    };
    for (const auto& [path, cloud] : cases) EXPECT_EQ(cloud_of(path), cloud) << path;
    Languages l(Language::it, Language::it);
    BatchItem a = item(ItemStatus::duplicate);
    a.source_path = "/home/anna/Documenti/a.pdf";
    BatchItem b = item(ItemStatus::no_text);
    b.source_path = "/home/anna/OneDrive/b.pdf";
    // One file in a synchronised folder is enough for the warning, and it need not be an item with
    // status ok.
    EXPECT_EQ(cloud_warning(with_items({a, b})), "Alcuni file sono in OneDrive: spostandoli verranno rimossi anche dal cloud.");
    EXPECT_FALSE(cloud_warning(with_items({a})));
}

TEST(PreviewPosition, BesideThePetInsideTheWorkArea) {
    const platform::WorkArea screen{0, 0, 1600, 900, 1.0};
    struct Case {
        PetWindowRect pet;
        platform::WorkArea area;
        LogicalPoint expected;
    };
    // At scale 1 the window is 600 x 520 with a gap of 8. First case: x = 100 + 160 + 8 = 268, y =
    // 600 + 200 - 520 = 280. Second: the right side would end at 2168, past 1600, so x = 1400 - 8
    // - 600 = 792. At scale 1.5 the sums are made in pixels and then divided: 272 / 1.5 gives 181
    // and 20 / 1.5 gives 13. In the last case position plus size is 4000000000, more than a 32-bit
    // int holds, and the result must still be clamped to 1000, 380.
    const Case cases[] = {
        {{100, 600, 160, 200, 1.0}, screen, {268, 280}},          // right of the pet, bottoms level
        {{1400, 600, 160, 200, 1.0}, screen, {792, 280}},         // at the right edge: to its left
        {{700, 50, 160, 200, 1.0}, screen, {868, 0}},             // would rise above the top: top edge
        {{100, 800, 160, 200, 1.0}, screen, {268, 380}},          // below the bottom: bottom edge
        {{100, 100, 160, 200, 1.0}, {0, 0, 500, 400, 1.0}, {0, 0}},  // a work area smaller than the window
        {{100, 600, 160, 200, 1.5}, {0, 0, 2400, 1350, 1.5}, {181, 13}},  // 900 x 780, gap 12
        {{2000000000, 2000000000, 2000000000, 2000000000, 1.0}, screen, {1000, 380}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preview_position(c.pet, c.area), c.expected) << c.pet.x << "," << c.pet.y << " @" << c.pet.scale;
    }
}

// Gives the expected digest in one library call over the whole buffer, as lowercase hex, to
// compare with the one computed from the file.
std::string one_shot(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        // An unsigned byte keeps the shift free of sign extension, so both table indexes stay
        // within 0 to 15. The byte e3 gives 14 and 3, hence "e3".
        const unsigned char c = md[i];
        constexpr char d[] = "0123456789abcdef";
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    return hex;
}

TEST(FileSha256, MatchesAOneShotDigest) {
    norvik::test::TempDir dir;
    // The sizes lie on 8192 bytes, one below and one above it, and on twice that, so a mistake at
    // a block boundary of a reader working in chunks of that size would change the digest. Zero
    // covers the empty file.
    for (std::size_t size : {0u, 1u, 8191u, 8192u, 8193u, 16384u, 100000u}) {
        std::string data(size, '\0');
        // As 131 is odd, 256 bytes in a row take on each byte value once, starting 7, 138, 13.
        // Zero bytes are among them, so data treated as a C string would be cut short.
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + 7);
        const fs::path file = dir / ("f" + std::to_string(size));
        norvik::test::write_file(file, data);
        const auto got = file_sha256(file);
        ASSERT_TRUE(got) << size;
        EXPECT_EQ(got->sha256, one_shot(data)) << size;
        EXPECT_EQ(got->bytes, size);
    }
    // The literal does not come from one_shot, so a mistake in that helper's hex conversion cannot
    // hide here.
    EXPECT_EQ(file_sha256(dir / "f0")->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(FileSha256, OnlyRegularFilesAndNeverAWait) {
    norvik::test::TempDir dir;
    const fs::path fifo = dir / "coda.pdf";
    // No writer opens this pipe, so a plain blocking open for reading would wait forever and hang
    // the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "cartella.pdf");
    // One path for each way to fail: a pipe that would block, a folder, a missing file, and a
    // device whose data has no end. Each must return an error with a message.
    for (const fs::path& p : {fifo, dir / "cartella.pdf", dir / "assente.pdf", fs::path("/dev/zero")}) {
        const auto got = file_sha256(p);
        ASSERT_FALSE(got) << p;
        EXPECT_FALSE(got.error().message.empty());
    }
}

}  // namespace
}  // namespace norvik::organizer
