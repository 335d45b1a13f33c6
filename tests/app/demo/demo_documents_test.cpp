/*
 * Checks the demo's sample documents from their wording to the files on disk and the rows in the
 * archive. The tests build the documents for a fixed day and language, so the expected dates and
 * amounts can be plain literals, and they try encoding and page content on a small handmade
 * document. The whole set is then written to a temporary folder and read back through qpdf and the
 * text extractor. The writing tests pair paths with documents by index, so they depend on both
 * coming in the same order. The last test seeds a store and reads its reminders and notes back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/demo/demo_documents.h"
#include "app/demo/demo_pdf.h"
#include "app/demo/demo_seed.h"
#include "extract/doc_fixtures.h"
#include "extract/extract_text.h"
#include "store/store.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

// Returns a reference into docs, so the list must outlive it. A missing name throws, which ends
// the test with an exception instead of reading a document that is not there.
const DemoDocument& by_name(const std::vector<DemoDocument>& docs, std::string_view name) {
    for (const auto& d : docs) {
        if (d.file_name == name) return d;
    }
    throw std::runtime_error("documento mancante");
}

TEST(DemoDocuments, DatesCountFromTodayAcrossMonthAndYearEnds) {
    // 15 March of a common year.
    const year_month_day march{year{2027}, month{3}, day{15}};
    // Counted from 15/03/2027, the invoice is dated 25 days back (15 days lead to 28 February, 10
    // more to the 18th) and is payable 5 days ahead. The bill runs from 70 to 10 days back and is
    // due in 9 days. The policy ends in 20 days: 16 to the end of March, then 4.
    const auto it = build_demo_documents(Language::it, march);
    ASSERT_EQ(it.size(), 7u);
    const auto& invoice = by_name(it, "fattura_0187.pdf");
    EXPECT_EQ(invoice.lines[2], "FATTURA N. 2026/0187 del 18/02/2027");
    EXPECT_EQ(invoice.lines[10], "Pagamento con bonifico entro il 20/03/2027.");
    const auto& bill = by_name(it, "bolletta_luce_settembre.pdf");
    EXPECT_EQ(bill.lines[4], "Periodo: dal 04/01/2027 al 05/03/2027");
    EXPECT_EQ(bill.lines[8], "Scadenza: 24/03/2027");
    EXPECT_EQ(by_name(it, "polizza_auto_rinnovo.pdf").lines[5],
              "La copertura scade il 04/04/2027: paga entro quella data per restare assicurata.");
    // 20 December: the hotel arrival lies in the next year; a leap day counts.
    const auto dec = build_demo_documents(Language::en, year_month_day{year{2027}, month{12}, day{20}});
    // Arrival is 31 days ahead and departure 33: 11 days use up December, and the other 20 and 22
    // fall in January.
    EXPECT_EQ(by_name(dec, "lake_hotel_booking.pdf").lines[3], "Arrival: 20/01/2028 - Departure: 22/01/2028 (2 nights)");
    EXPECT_EQ(demo_date_text(year_month_day{year{2028}, month{2}, day{28}}, 1), "29/02/2028");
    EXPECT_EQ(demo_iso_date(year_month_day{year{2027}, month{12}, day{31}}, 1), "2028-01-01");
    EXPECT_EQ(demo_iso_date(year_month_day{year{2027}, month{1}, day{1}}, -1), "2026-12-31");
}

TEST(DemoDocuments, AmountsFollowTheDocumentLanguageInOneColumn) {
    const year_month_day today{year{2027}, month{3}, day{15}};
    for (const Language thread : {Language::it, Language::en}) {
        // Both document languages are built under both thread languages. An amount formatted by
        // the thread's language instead of the document's would get the wrong separators and
        // currency position in one of the two rounds.
        const LanguageOverride other(thread);
        // The lines are copied before the temporary list dies at the end of the statement; binding
        // a reference here would leave it dangling.
        const auto it = by_name(build_demo_documents(Language::it, today), "fattura_0187.pdf").lines;
        EXPECT_EQ(it[5], "Progettazione logo e biglietti da visita          850,00 €");
        // 22% of 850,00 is 187,00, which gives 1.037,00; the English invoice takes 23%, so 195.50
        // and 1,045.50. Label and blanks together fill 50 characters, and the amount starts right
        // after them.
        EXPECT_EQ(it[7], "IVA 22%                                           187,00 €");
        EXPECT_EQ(it[8], "TOTALE DA PAGARE                                  1.037,00 €");
        const auto en = by_name(build_demo_documents(Language::en, today), "invoice_0187.pdf").lines;
        EXPECT_EQ(en[7], "VAT 23%                                           €195.50");
        EXPECT_EQ(en[8], "TOTAL DUE                                         €1,045.50");
        EXPECT_EQ(current_language(), thread) << "the override is put back";
    }
    // Only the amount lines hold four blanks in a row.
    for (const Language lang : {Language::it, Language::en}) {
        for (const auto& doc : build_demo_documents(lang, today)) {
            const auto padded = std::count_if(doc.lines.begin(), doc.lines.end(),
                                              [](const std::string& l) { return l.find("    ") != std::string::npos; });
            // The invoice has 0187 in its name in both languages. The read-back test below skips
            // lines by the same run of four blanks, so padding in another document would quietly
            // take that line out of its check.
            EXPECT_EQ(padded, doc.file_name.find("0187") != std::string::npos ? 4 : 0) << doc.file_name;
        }
    }
}

TEST(DemoPdf, WinAnsiEncodingAndEscaping) {
    // Each character becomes one byte: the two UTF-8 bytes of à turn into E0, and the three of the
    // euro sign into 80.
    EXPECT_EQ(to_win_ansi("città €"), std::string("citt\xe0 \x80"));
    EXPECT_EQ(to_win_ansi("“ok” – …"), std::string("\x93ok\x94 \x96 \x85"));
    const auto greek = to_win_ansi("Ω");
    ASSERT_FALSE(greek);
    EXPECT_EQ(greek.error(), "carattere U+03A9 fuori da WinAnsiEncoding");
    EXPECT_FALSE(to_win_ansi("a\tb")) << "a control character has no glyph";
    EXPECT_FALSE(to_win_ansi("\x81")) << "not UTF-8";

    // The heading holds both parentheses and a backslash, which delimit and escape text in a PDF
    // string and so must come out escaped. Bytes above ASCII are written in octal: the euro sign's
    // hex 80 as 200, the footer's à, hex E0, as 340.
    DemoDocument doc{"x.pdf", "Titolo (1) \\ fine", {"", "Riga €", "Etichetta                                         1,00 €"}};
    const auto content = demo_page_content(doc, Language::it);
    ASSERT_TRUE(content) << content.error();
    EXPECT_NE(content->find("BT /F1 17 Tf 1 0 0 1 56 770 Tm (Titolo \\(1\\) \\\\ fine) Tj ET"), std::string::npos);
    EXPECT_NE(content->find("BT /F2 10.5 Tf 1 0 0 1 56 717 Tm (Riga \\200) Tj ET"), std::string::npos) << *content;
    // The padded line switches to font F3 while the plain one uses F2, and it sits 18 units lower,
    // at 699 after 717.
    EXPECT_NE(content->find("/F3 10.5 Tf 1 0 0 1 56 699 Tm"), std::string::npos) << *content;
    EXPECT_NE(content->find("BT /F2 8 Tf 1 0 0 1 56 48 Tm (Documento di esempio della modalit\\340 demo"),
              std::string::npos);

    test::TempDir dir{"norvik-demo-pdf"};
    // One character outside the encoding fails the whole document, and no partial file is left
    // behind.
    doc.lines.push_back("Ω");
    const auto failed = write_demo_pdf(dir.path(), doc, Language::it);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (dir / "x.pdf").string() + ": carattere U+03A9 fuori da WinAnsiEncoding");
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

TEST(DemoPdf, SevenPagesReadBackAndPassQpdfCheck) {
    test::TempDir dir{"norvik-demo-pdf"};
    const year_month_day today{year{2027}, month{12}, day{20}};
    for (const Language lang : {Language::it, Language::en}) {
        const fs::path drop = dir / (lang == Language::it ? "Documenti/Da riordinare" : "Documents/To tidy up");
        // An older file of the same name is replaced.
        test::write_file(drop / (lang == Language::it ? "circolare_gita.pdf" : "school_trip_letter.pdf"), "vecchio");
        const auto written = write_demo_documents(drop, lang, today);
        ASSERT_TRUE(written) << written.error();
        ASSERT_EQ(written->size(), 7u);
        // The same language and day as in the writing call, so that index i means the same
        // document in both lists.
        const auto docs = build_demo_documents(lang, today);
        for (std::size_t i = 0; i < docs.size(); ++i) {
            EXPECT_EQ((*written)[i], drop / docs[i].file_name);
            test::ChildProcess check({"/usr/bin/qpdf", "--check", (*written)[i].string()});
            // qpdf exits with 0 only when it has neither errors nor warnings, so damage that a
            // viewer would quietly repair fails here too.
            EXPECT_EQ(check.wait(std::chrono::seconds(60)), 0) << check.stderr_text();
            const auto read = extract::extract_text((*written)[i], 6000, 2, test::pdf_helper_folder());
            ASSERT_TRUE(read) << read.error().display();
            EXPECT_EQ(read->pages, 1u);
            const std::string* text = &read->text;
            EXPECT_NE(text->find(docs[i].heading), std::string::npos) << *text;
            for (const auto& line : docs[i].lines) {
                // An empty string is found in any text, so checking blank lines would prove
                // nothing. Padded lines are left out because the search wants the exact run of
                // blanks.
                if (line.empty() || line.find("    ") != std::string::npos) continue;
                EXPECT_NE(text->find(line), std::string::npos) << line << "\n---\n" << *text;
            }
        }
    }
}

TEST(DemoPdf, TheFirstFailureEndsTheWritingAndKeepsWhatWasWritten) {
    test::TempDir dir{"norvik-demo-pdf"};
    const year_month_day today{year{2027}, month{3}, day{15}};
    const auto docs = build_demo_documents(Language::it, today);
    // A folder where the fourth document goes cannot be replaced by a file.
    fs::create_directories(dir / docs[3].file_name);
    const auto written = write_demo_documents(dir.path(), Language::it, today);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with((dir / docs[3].file_name).string() + ": ")) << written.error();
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const fs::path file = dir / docs[i].file_name;
        // Documents 0 to 2 stay on disk and 4 to 6 must not appear; number 3 is the folder made
        // above, so neither check fits it.
        if (i < 3) {
            EXPECT_TRUE(fs::is_regular_file(file)) << file;
        } else if (i > 3) {
            EXPECT_FALSE(fs::exists(file)) << file;
        }
    }

    // A drop folder that cannot be made: "{folder}: {why}".
    test::write_file(dir / "in the way", "x");
    const auto blocked = write_demo_documents(dir / "in the way" / "Da riordinare", Language::it, today);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with((dir / "in the way" / "Da riordinare").string() + ": ")) << blocked.error();
}

TEST(DemoSeed, FourRemindersAndThreeNotesInTheRealArchive) {
    test::TempDir dir{"norvik-demo-seed"};
    auto store = open_store(dir / "norvik.db");
    ASSERT_TRUE(store) << store.error().text();
    const year_month_day today{year{2027}, month{3}, day{15}};
    seed_demo_archive(**store, Language::it, today);
    const auto lists = (*store)->reminder_lists("2027-03-15");
    ASSERT_TRUE(lists);
    std::vector<std::string> got;
    for (const auto& r : lists->upcoming) {
        got.push_back(r.due_date + " " + r.due_time.value_or("-") + " " + r.text + " " +
                      std::string(reminder_origin_key(r.origin)));
    }
    // The reminders lie 3, 5, 9 and 20 days ahead. The last three match the deadlines printed in
    // the documents for the same day (20/03, 24/03 and 04/04), so moving one side means moving the
    // other. A dash marks a reminder without a time.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "2027-03-18 18:30 Riunione di condominio manual",
                       "2027-03-20 - Pagare la fattura dello Studio Matitarossa manual",
                       "2027-03-24 - Bolletta della luce Lucefinta manual",
                       "2027-04-04 - Rinnovo polizza auto Scudo Immaginario Assicurazioni manual",
                   }));
    const auto notes = (*store)->recent_notes(10);
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 3u);
    EXPECT_EQ(notes->back().text, "Comprare il toner per la stampante");

    // A closed table makes each row fail alone: every failure is its own warning.
    test::LogCapture log({"norvik_lib::demo"});
    {
        // The inner block ends the hold on the store before the seeding below uses it.
        auto locked = (*store)->lock();
        ASSERT_TRUE(locked->exec("DROP TABLE notes"));
    }
    // Seeding does not look for rows from an earlier run: the four English reminders join the four
    // Italian ones, which makes the 8 checked at the end, even though the notes fail.
    seed_demo_archive(**store, Language::en, today);
    const auto text = log.text();
    std::size_t warnings = 0;
    for (auto at = text.find("demo: nota non aggiunta: "); at != std::string::npos;
         at = text.find("demo: nota non aggiunta: ", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 3u) << text;
    const auto english = (*store)->reminder_lists("2027-03-15");
    ASSERT_TRUE(english);
    EXPECT_EQ(english->upcoming.size(), 8u);
}

}  // namespace
}  // namespace norvik::app
