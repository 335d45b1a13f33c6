// The chat's prompts and what they are built from: the persona, the history
// that fits, the archive context and cards, the document excerpt and its note.
#include <gtest/gtest.h>

#include "chat/conversation/archive_cards.h"
#include "chat/conversation/chat_prompt.h"
#include "chat/conversation/document_prompt.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

// The personality of an untouched config. persona_prompt recognises exactly this text as "not
// chosen by the user" and answers with the persona of the UI language.
const std::string kItalianPersona = ChatConfig{}.personality;

// Sets only the number, path and name. Type, sender, date and summary keep their defaults, so a
// test fills in just those it is about.
StoredDocument doc(std::int64_t id, const char* path) {
    StoredDocument d;
    d.id = id;
    d.path = path;
    d.dest_name = std::filesystem::path(path).filename().string();
    return d;
}

TEST(Persona, DefaultsFollowTheUiLanguage) {
    LanguageOverride en(Language::en);
    EXPECT_TRUE(persona_prompt(kItalianPersona).starts_with("You are Norvik"));
    EXPECT_TRUE(persona_prompt("   ").starts_with("You are Norvik"));
    EXPECT_EQ(persona_prompt("  Sei un gatto.  "), "Sei un gatto.");
    // One character away from the built-in text is the user's own.
    EXPECT_EQ(persona_prompt(kItalianPersona + "!"), kItalianPersona + "!");
}

TEST(ChatMessages, HistoryWithinBudget) {
    std::deque<ChatTurn> history;
    // Seven turns of 100 characters are far below the character budget, so here it is the limit of
    // six turns that drops the oldest.
    for (int i = 0; i < 7; ++i) history.push_back({std::string(50, 'q'), std::string(50, 'a'), false});
    EXPECT_EQ(history_that_fits(history).size(), 6u);
    // The result points into the deque itself, so the history must stay alive and unchanged while
    // the selection is used.
    EXPECT_EQ(history_that_fits(history).front(), &history[1]);

    // Turns are taken from the newest backwards, and the first that does not fit ends the
    // selection. "old" is only 4 characters and would still fit after 3500, but it is left out
    // because the turn after it was, which keeps the history without gaps.
    history = {{"old", "x", false},
               {std::string(300, 'q'), std::string(300, 'a'), false},
               {std::string(500, 'q'), std::string(500, 'a'), false},
               {std::string(1250, 'q'), std::string(1250, 'a'), false}};
    const auto fits = history_that_fits(history);
    ASSERT_EQ(fits.size(), 2u);  // 2500 + 1000; 600 more would make 4100
    EXPECT_EQ(fits.front(), &history[2]);

    // The newest turn gets no exception: one that exceeds the budget by itself leaves the history
    // empty.
    history = {{std::string(4001, 'q'), "", false}};
    EXPECT_TRUE(history_that_fits(history).empty());
}

TEST(ChatMessages, RequestShape) {
    LanguageOverride it(Language::it);
    Config config;
    std::deque<ChatTurn> history{{"ciao", "ciao a te", false}};
    const auto body = build_chat_messages(config, history, "come va?");
    // Four messages: the system prompt, the question and answer of the one past turn, then the new
    // message last.
    ASSERT_EQ(body["messages"].size(), 4u);
    const std::string system = body["messages"][0]["content"];
    EXPECT_TRUE(system.starts_with("Sei Norvik"));
    EXPECT_NE(system.find("\n\nFatti su di te:"), std::string::npos);
    EXPECT_NE(system.find("gli originali restano dove sono"), std::string::npos);
    EXPECT_TRUE(system.ends_with("rispondi in quella lingua."));
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(body["messages"][2]["role"], "assistant");
    EXPECT_EQ(body["messages"][3]["content"], "come va?");
    EXPECT_EQ(body["max_tokens"], 220);
    EXPECT_EQ(body["stream"], true);

    // With moving on, the pet does not promise that the originals stay.
    config.organizer.move_files = true;
    // Both directions are checked: the promise that the originals stay is gone, and the sentence
    // about moving has taken its place.
    const std::string moving = build_chat_messages(config, {}, ".")["messages"][0]["content"];
    EXPECT_EQ(moving.find("gli originali restano dove sono"), std::string::npos);
    EXPECT_NE(moving.find("li sposti"), std::string::npos);
}

TEST(ArchiveText, ContextLinesCardsAndDates) {
    LanguageOverride it(Language::it);
    StoredDocument d = doc(12, "/home/u/Fatture/2026/bolletta.pdf");
    d.doc_type = "Bolletta";
    d.sender = "Voltara";
    d.doc_date = "2026-03-01";
    // One character more than the 240 a context line keeps, so the expected line ends in an
    // ellipsis.
    d.summary = std::string(241, 's');
    // Type and sender made of spaces count as missing: the line falls back to the file name and
    // has no sender.
    StoredDocument blank = doc(3, "/2026/x.pdf");
    blank.doc_type = "  ";
    blank.sender = "   ";
    blank.other_machine = true;
    const std::string lines = archive_context_lines({d, blank}, {{7, "comprare il pane", "2026-03-05 09:00:00"}});
    // Said, the folder is named by its whole path: the answer repeats it.
    EXPECT_EQ(lines, "[#12] Bolletta · Voltara · 2026-03-01 · cartella «/home/u/Fatture/2026» — " + std::string(240, 's') +
                         "…\n[#3] x.pdf · cartella «/2026»\nNota del 5/3: comprare il pane");

    // A card shows at most the last two folders, where the context line gives the whole path. The
    // other computer is mentioned on the card and not in the line.
    EXPECT_EQ(document_card(d).detail, "Fatture/2026 · Voltara");
    EXPECT_EQ(document_card(blank).detail, "2026 · su un altro computer");
    EXPECT_EQ(document_card(doc(1, "/a/b.pdf")).date, std::nullopt);
    EXPECT_EQ(document_label(d), "«bolletta.pdf», nella cartella «/home/u/Fatture/2026»");
    // The first document of the list is the one named as the best match, so the caller's order
    // matters.
    EXPECT_EQ(archive_fixed_summary({d, blank}, {}),
              "Ho trovato 2 documenti: il più adatto è «bolletta.pdf», nella cartella «/home/u/Fatture/2026».");

    // Only text that begins with a year-first date is rewritten; anything else comes back as it
    // was.
    EXPECT_EQ(short_date("2026-01-15 10:20:30"), "15/1");
    EXPECT_EQ(short_date("15/01/2026"), "15/01/2026");
    EXPECT_EQ(short_date("ieri"), "ieri");
    LanguageOverride en(Language::en);
    EXPECT_EQ(short_date("2026-01-15 10:20:30"), "15 Jan");
    EXPECT_EQ(document_label(d), "“bolletta.pdf” in the folder “/home/u/Fatture/2026”");
    EXPECT_EQ(archive_fixed_summary({}, {{1, "a", "2026-03-05 09:00:00"}, {2, "b", "2026-03-06 09:00:00"}}),
              "I have 2 notes: from 5 Mar “a”; from 6 Mar “b”.");
}

TEST(DocumentExcerpt, CutsAtWordBoundaries) {
    EXPECT_EQ(cut_at_word_boundary("  breve testo  ", 5000), (std::pair<std::string_view, bool>{"breve testo", false}));
    // The limit of 5000 falls inside the long last word, so the cut goes back to the space before
    // it and leaves 4990 characters. The result is a view into the given text, which must outlive
    // it.
    const std::string words = std::string(4990, 'a') + " parola-lunga-oltre-il-limite";
    const auto [cut_words, was_cut] = cut_at_word_boundary(words, 5000);
    EXPECT_TRUE(was_cut);
    EXPECT_EQ(cut_words.size(), 4990u);
    // With no space to go back to, the cut falls exactly at the limit.
    const std::string solid(6000, 'b');
    EXPECT_EQ(cut_at_word_boundary(solid, 5000).first.size(), 5000u);
    EXPECT_EQ(cut_at_word_boundary("abc", 0), (std::pair<std::string_view, bool>{"", true}));
}

TEST(DocumentExcerpt, ReadNotes) {
    LanguageOverride it(Language::it);
    ChatDocument small{"a.pdf", std::string(3000, 'x'), 1, false, false};
    EXPECT_EQ(document_read_note(small, 5000), std::nullopt);
    // The picture has a single page, yet the note says two: for text read from an image the page
    // count does not bound the estimate.
    ChatDocument picture{"foto.jpg", std::string(12000, 'x'), 1, false, true};
    EXPECT_EQ(document_read_note(picture, 5000), "Ho letto solo l'inizio: circa 2 pagine.");
    // 30000 characters on 10 pages make 3000 a page. A limit of 5000 then covers about 1.7 pages,
    // told as two, and 2500 covers about 0.8, told as one.
    ChatDocument pdf{"contratto.pdf", std::string(30000, 'x'), 10, false, false};
    EXPECT_EQ(document_read_note(pdf, 5000), "Ho letto solo l'inizio: circa 2 pagine.");
    EXPECT_EQ(document_read_note(pdf, 2500), "Ho letto solo l'inizio: circa una pagina.");
    // The text is far below the limit, but the document is already marked as cut, and that alone
    // calls for the note.
    ChatDocument marked{"lungo.pdf", std::string(100, 'x'), 30, true, false};
    EXPECT_TRUE(document_read_note(marked, 5000).has_value());
}

TEST(DocumentExcerpt, PromptLayout) {
    LanguageOverride en(Language::en);
    ChatDocument picture{"foto.jpg", std::string(6000, 'x'), 1, false, true};
    // The stored persona is the Italian default, the language asked for is an Italian word and the
    // text exceeds the limit by 1000. The English prompt must therefore change persona, name
    // German and say that only the beginning is there.
    const auto body = document_prompt(DocumentRequest{kItalianPersona, picture,
                                                      DocumentQuestion{DocumentQuestion::Kind::Translate, "tedesco"},
                                                      "translate it", 512, 5000});
    const std::string system = body["messages"][0]["content"];
    EXPECT_TRUE(system.starts_with("You are Norvik"));
    EXPECT_NE(system.find("Translate the document's text into German"), std::string::npos);
    EXPECT_NE(system.find("Document “foto.jpg” (only the beginning: the rest doesn't fit) (text read from an image"),
              std::string::npos);
    EXPECT_TRUE(system.ends_with("\n\"\"\""));
    EXPECT_EQ(body["messages"][1]["content"], "translate it");
    // The configured number of tokens is raised to a minimum that depends on the request, 512 for
    // a translation and 300 for a plain question. The last case shows that a larger setting is
    // kept.
    EXPECT_EQ(document_answer_tokens(220, DocumentQuestion{DocumentQuestion::Kind::Translate, "inglese"}), 512u);
    EXPECT_EQ(document_answer_tokens(220, DocumentQuestion{}), 300u);
    EXPECT_EQ(document_answer_tokens(900, DocumentQuestion{}), 900u);
}

}  // namespace
}  // namespace norvik::chat
