// The chat's fixed sentences, the writing and keyword requests, the spending
// sentence, the card rules and the PC search's words.
#include <gtest/gtest.h>

#include "chat/chat_print.h"
#include "chat/conversation/archive_query.h"
#include "chat/conversation/card_rules.h"
#include "chat/conversation/chat_replies.h"
#include "chat/conversation/pc_search_terms.h"
#include "chat/conversation/spending_reply.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

using namespace std::chrono;

TEST(BrainReplies, EveryErrorKindHasItsSentence) {
    LanguageOverride it(Language::it);
    // The model's text is trimmed, and when nothing remains the reply becomes an error with a
    // sentence of its own, so an empty bubble is not shown as an answer.
    EXPECT_EQ(brain_error_reply(std::string("  ciao  ")), Reply("ciao"));
    EXPECT_EQ(brain_error_reply(std::string("   ")).error(),
              "Non mi viene niente da dire: prova a chiedermelo in un altro modo.");
    struct Case {
        LlmError error;
        const char* text;
    };
    // The technical detail carried by an error does not reach the sentence. A failed request and
    // an unreadable reply share the same one.
    for (const auto& c : std::initializer_list<Case>{
             {LlmError::model_missing(), "Mi manca ancora il cervello: lo sto scaricando."},
             {LlmError::start("x"), "Il mio cervello non vuole accendersi: riprova tra poco."},
             {LlmError::http("500"), "Ho perso il filo: riprova tra poco."},
             {LlmError::timeout("x"), "Mi sono bloccata a metà pensiero: riprova tra poco."},
             {LlmError::json("x"), "Ho perso il filo: riprova tra poco."},
             {LlmError::io_error({}), "Non riesco a usare il mio cervello: c'è un problema col disco."},
         }) {
        EXPECT_EQ(brain_error_reply(std::unexpected(c.error)).error(), c.text);
    }
    EXPECT_TRUE(is_context_overflow(LlmError::http("400 Bad Request: the request exceeds the available context size")));
    // The word "context" is not enough: neither a 500 nor a timeout carrying the same word counts
    // as an overflow.
    EXPECT_FALSE(is_context_overflow(LlmError::http("500 context")));
    EXPECT_FALSE(is_context_overflow(LlmError::timeout("400 context")));
}

TEST(BrainReplies, MissingBrainByMemory) {
    // The replies count memory in units of 2^30 bytes, so 4 * gib reads "4 GB".
    const std::uint64_t gib = 1ull << 30;
    {
        LanguageOverride it(Language::it);
        EXPECT_EQ(brain_missing_reply(4 * gib, false),
                  "Questo computer ha 4 GB di memoria: il mio cervello lo rallenterebbe troppo, quindi non riordino. "
                  "Se vuoi provare lo stesso: Impostazioni, Modello.");
        // Multiplying before dividing keeps 3.8 in whole numbers; 38 / 10 on its own would be 3.
        // The decimal sign follows the language, a comma here and a point in English below.
        EXPECT_NE(brain_missing_reply(gib * 38 / 10, false).find("3,8 GB"), std::string::npos);
        // Zero memory means the amount is not known, so the ordinary sentence is used instead of
        // one about 0 GB. A true second argument also leaves the memory out, even at 4 GB.
        EXPECT_EQ(brain_missing_reply(0, false), "Mi manca ancora il cervello: lo sto scaricando.");
        EXPECT_EQ(brain_missing_reply(4 * gib, true), "Mi manca ancora il cervello: lo sto scaricando.");
    }
    LanguageOverride en(Language::en);
    EXPECT_NE(brain_missing_reply(gib * 38 / 10, false).find("3.8 GB"), std::string::npos);
}

TEST(WritingHelp, RequestsAndHints) {
    LanguageOverride en(Language::en);
    // The style arrives in Italian and must appear in the English instructions as "more formal".
    WritingRequest rewrite{WritingRequest::Kind::Rewrite, "", "più formale"};
    const auto body = writing_request_body(rewrite, "hi", 220);
    // The configured 220 is raised to 700 for a writing request, while the 900 below is already
    // larger and is kept.
    EXPECT_EQ(body["max_tokens"], 700);
    EXPECT_FLOAT_EQ(body["temperature"].get<float>(), 0.4f);
    const std::string system = body["messages"][0]["content"];
    EXPECT_TRUE(system.starts_with("You are Norvik's writing assistant."));
    EXPECT_NE(system.find("so it is more formal, keeping"), std::string::npos);
    EXPECT_EQ(writing_request_body({WritingRequest::Kind::Proofread, "", ""}, "x", 900)["max_tokens"], 900);
    // A style without a translation is passed on as the user wrote it.
    EXPECT_EQ(english_style("più strano"), "più strano");
    EXPECT_EQ(writing_hint(WritingRequest::Kind::Proofread), "Paste the text after a colon: “proofread: …”.");
}

TEST(SpendingSentence, Pieces) {
    LanguageOverride it(Language::it);
    const Date today = 2026y / March / 14d;
    // Dereferences without checking, so it may be used only with texts that do give a query; "?!"
    // below gives none and is tested directly.
    const auto q = [&](const char* text) { return *spending_query(text, today); };
    EXPECT_FALSE(spending_query("?!", today));
    // The totals are cents, documents counted, and documents no longer found in their place:
    // 123456 cents read 1.234,56 €.
    EXPECT_EQ(spending_answer(q("quanto ho speso?"), {123456, 3, 0}),
              "Secondo i documenti che ho riordinato, in tutto hai speso 1.234,56 € (3 documenti).");
    // Italian writes "ad" before "aprile" but plain "a" before "ottobre" further down. With a
    // count of one, both sentences use the singular.
    EXPECT_EQ(spending_answer(SpendingQuery{{"luce"}, "", 2026, 4u}, {1250, 1, 1}),
              "Secondo i documenti che ho riordinato, ad aprile 2026 per «luce» hai speso 12,50 € (1 documento). "
              "Nel conto c'è anche 1 documento non più trovato al suo posto.");
    EXPECT_EQ(spending_answer(q("quanto ho speso di luce"), {500, 2, 0}),
              "Secondo i documenti che ho riordinato, in tutto, per «luce», hai speso 5,00 € (2 documenti).");
    // A total of nothing gets a different sentence, which explains where amounts come from instead
    // of saying 0,00 €.
    EXPECT_EQ(spending_answer(q("quanto ho speso di gas nel 2025"), {0, 0, 0}),
              "Non ho importi per «gas» nel 2025: li leggo solo dai documenti riordinati da adesso in poi.");
    EXPECT_EQ(q("quanto ho speso quest'anno").year, 2026);
    // Counted from 14 March 2026, last month is February, and the year is filled in as well.
    const auto last_month = q("quanto ho speso il mese scorso");
    EXPECT_EQ(last_month.month, 2u);
    EXPECT_EQ(last_month.year, 2026);
    // The opening words and their comma and space take 39 bytes, so the month must follow them at
    // once.
    EXPECT_EQ(spending_answer(q("quanto ho speso a ottobre"), {100, 1, 0}).find("a ottobre"), 39u);

    LanguageOverride en(Language::en);
    EXPECT_EQ(spending_answer(q("how much did I spend on luce in March 2026"), {100, 1, 0}),
              "According to the documents I tidied up, you spent €1.00 on “luce” in March 2026 (1 document).");
}

TEST(CardRules, WhatOpensDirectly) {
    struct Case {
        const char* name;
        bool opens;
    };
    // Only the last extension counts, in any case of letters: "x.tar.gz" is judged as "gz".
    // Programs, archives and names without an extension do not open directly.
    for (const auto& c : std::initializer_list<Case>{{"/a/Report.PDF", true}, {"/a/setup.exe", false},
                                                     {"/a/backup.zip", false}, {"/a/README", false},
                                                     {"/a/.profile", false}, {"/a/photo.", false},
                                                     {"/a/film.MKV", true}, {"/a/x.tar.gz", false}}) {
        EXPECT_EQ(opens_directly(c.name), c.opens) << c.name;
    }
    // A final dot gives an empty extension, while a name that only begins with a dot has none at
    // all.
    EXPECT_EQ(card_extension("/a/photo."), "");
    EXPECT_EQ(card_extension("/a/.profile"), std::nullopt);
}

TEST(PcSearchWords, TypeWordsBecomeFilters) {
    struct Case {
        const char* text;
        PcSearchTerms terms;
    };
    // Words for a file type leave the search text and become extensions; command words and dates
    // are dropped. "jpg" next to "foto" does not narrow the picture formats. "docx" also covers
    // "doc", but "doc" alone is removed without setting a filter.
    for (const auto& c : std::initializer_list<Case>{
             {"cerca i pdf", {{}, {"pdf"}}},
             {"trova la fattura pdf di marzo 2024", {{"fattura"}, {"pdf"}}},
             {"foto del mare", {{"mare"}, {"jpg", "jpeg", "png", "heic"}}},
             {"foto jpg mare", {{"mare"}, {"jpg", "jpeg", "png", "heic"}}},
             {"contratto doc", {{"contratto"}, {}}},
             {"contratto docx", {{"contratto"}, {"docx", "doc"}}},
         }) {
        EXPECT_EQ(pc_search_terms(c.text), c.terms) << c.text;
    }
}

TEST(ArchiveKeywords, QueryAndModelReply) {
    EXPECT_FALSE(archive_query_terms("cerca"));
    const auto march = archive_query_terms("documenti di marzo");
    ASSERT_TRUE(march);
    // An empty text part is still a valid query when a month was found, so callers must look at
    // both.
    EXPECT_EQ(march->fts, "");
    EXPECT_EQ(march->month, 3u);

    // Entries are split into words and put in lower case, and the single letter "b" is dropped.
    EXPECT_EQ(parse_model_keywords(R"({"parole":["bolletta","Gas naturale","b"]})"),
              (std::vector<std::string>{"bolletta", "gas", "naturale"}));
    // A list with no usable word means there is nothing to search for; a reply without the key is
    // a malformed one, a different error.
    EXPECT_EQ(parse_model_keywords(R"({"parole":[]})").error().kind, IntentError::Kind::NothingToDo);
    EXPECT_EQ(parse_model_keywords(R"({"parole":["...", 3]})").error().kind, IntentError::Kind::NothingToDo);
    EXPECT_EQ(parse_model_keywords(R"({"altro":1})").error(), IntentError::invalid_reply("manca \"parole\""));
    // The limit of eight applies to the words after splitting: this is one entry holding ten.
    EXPECT_EQ(parse_model_keywords(R"({"parole":["uno due tre quattro cinque sei sette otto nove dieci"]})")->size(), 8u);

    LanguageOverride en(Language::en);
    const auto body = ask_model_for_keywords("power bill");
    // The schema keeps its Italian name with the English interface too.
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "parole");
    EXPECT_EQ(body["max_tokens"], 60);
    EXPECT_EQ(body["messages"][1]["content"], "power bill");
}

}  // namespace
}  // namespace norvik::chat
