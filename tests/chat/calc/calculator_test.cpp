/*
 * Checks the calculator from cleaned chat message to finished reply, for sums, VAT, percentages
 * and dates. Most tests feed tables of messages through one helper, which sets the interface
 * language, cleans the text and compares the whole reply, wording included. The language decides
 * more than the words: number format, VAT rules and public holidays change with it. A fixed
 * current day is passed in, so the date replies do not depend on when the tests run.
 */
#include <gtest/gtest.h>

#include "chat/calc/calculator.h"
#include "chat/calc/date_calculator.h"
#include "chat/intent/message_text.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

using namespace std::chrono;

// The weekday matters: counting working days starts from a weekend, so the first one ahead is
// Monday 15 December and the first one behind is Friday 12. Changing this date invalidates the
// expected date replies in the tables.
constexpr Date kToday{2025y, December, 13d};  // a Saturday

struct Case {
    const char* message;
    // Empty means the calculator declines the message. A refusal such as the one for dividing by
    // zero is still a reply and has to match word for word.
    std::optional<std::string> reply;
};

// The language override lives as long as this call, so tables for different languages can follow
// one another in a test. Messages pass through clean_message first, as the calculator is given
// cleaned text here. The streamed tag and message identify the failing row, since all rows share
// one assertion.
void check(Language lang, std::initializer_list<Case> cases, Date today = kToday) {
    LanguageOverride o(lang);
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate_calculation(clean_message(c.message), today), c.reply)
            << (lang == Language::it ? "[it] " : "[en] ") << c.message;
    }
}

const auto none = std::nullopt;

TEST(Calculator, Arithmetic) {
    // With the Italian interface a dot followed by three digits groups thousands, so 1.234 + 1 is
    // 1.235, while a comma marks decimals. A currency in the sum is left out of the echo and moves
    // to the result, which then has two decimals: 10 euro / 4 gives 2,50 but 10 / 4 gives 2,5. Ten
    // trillion is still written out, one more is too large. A lone number, or a sum after an
    // unrelated word such as "fattura", gets no reply.
    check(Language::it, {
                            {"quanto fa 12*3+4", "12*3+4 = 40"},
                            {"quanto fa 2+2?", "2+2 = 4"},
                            {"calcolami 3\u00D74", "3*4 = 12"},
                            {"10\u22123", "10-3 = 7"},
                            {"12:4", "12:4 = 3"},
                            {"3 x 4", "3 x 4 = 12"},
                            {"12 diviso per 4", "12 diviso per 4 = 3"},
                            {"il 20% di 150", "Il 20% di 150 = 30"},
                            {"150 + 20%", "150 + 20% = 180"},
                            {"20 per cento di 50", "20 per cento di 50 = 10"},
                            {"(2+3)*4", "(2+3)*4 = 20"},
                            {"10 \u20AC + 5 \u20AC", "10 + 5 = 15,00 \u20AC"},
                            {"10 euro / 3", "10 / 3 = 3,33 \u20AC"},
                            {"10 euro / 4", "10 / 4 = 2,50 \u20AC"},
                            {"10 / 4", "10 / 4 = 2,5"},
                            {"1.234 + 1", "1.234 + 1 = 1.235"},
                            {"1,234 + 1", "1,234 + 1 = 2,234"},
                            {"5 / 0", "Non si può dividere per zero."},
                            {"10000000000000 + 1", "Il risultato è troppo grande per me."},
                            {"10000000000000 + 0", "10000000000000 + 0 = 10.000.000.000.000"},
                            {"quanto fa: 3+3", "3+3 = 6"},
                            {"Ciao, quanto fa 7 per 6?!", "7 per 6 = 42"},
                            {"2 elevato 3", none},
                            {"5", none},
                            {"5, 3", none},
                            {"4", none},
                            {"x", none},
                            {"1.2.3 + 1", none},
                            {"fattura 3+3", none},
                            {"fattore 3+3", none},
                            {"", none},
                            {"iva 22%", none},
                            {"3 # 4", none},
                        });
    // The same digits change meaning with the English interface: 1.234 + 1 is now 2.234 and 1,234
    // + 1 is 1,235. The euro sign also moves in front of the amount.
    check(Language::en, {
                            {"what's 2^10", "2^10 = 1,024"},
                            {"10 \u20AC + 5 \u20AC", "10 + 5 = \u20AC15.00"},
                            {"1.234 + 1", "1.234 + 1 = 2.234"},
                            {"1,234 + 1", "1,234 + 1 = 1,235"},
                            {"what is 6 multiplied by 7", "6 multiplied by 7 = 42"},
                            {"calculate 20 percent of 50", "20 percent of 50 = 10"},
                        });
}

TEST(Calculator, HostileExpressionsAnswerNothing) {
    LanguageOverride it(Language::it);
    // The HostileExpressions inputs skip clean_message, so the limits are met by the calculator
    // itself. Arithmetically this one is valid: 5000 minus signs cancel out and would leave 1+1.
    const std::string signs = std::string(5000, '-') + "1+1";
    EXPECT_EQ(evaluate_calculation(signs, kToday), none);
    // Brackets may nest 30 deep. At 31 the calculator gives no reply, although the brackets
    // balance and the sum would be 2.
    const std::string parens = std::string(31, '(') + "1" + std::string(31, ')') + "+1";
    EXPECT_EQ(evaluate_calculation(parens, kToday), none);
    const std::string ok_parens = std::string(30, '(') + "1" + std::string(30, ')') + "+1";
    EXPECT_EQ(evaluate_calculation(ok_parens, kToday), ok_parens + " = 2");
    // A flat sum is bounded too, though it nests nothing: 300 additions make 601 characters.
    std::string long_sum = "1";
    for (int i = 0; i < 300; ++i) long_sum += "+1";
    EXPECT_EQ(evaluate_calculation(long_sum, kToday), none);
    // These two are well formed, so they get a sentence instead of silence. The powers group from
    // the right and overflow a double, and zero to the power of minus one is infinite; both count
    // as too large.
    EXPECT_EQ(evaluate_calculation("9^9^9^9", kToday), "Il risultato è troppo grande per me.");
    EXPECT_EQ(evaluate_calculation("0^-1", kToday), "Il risultato è troppo grande per me.");
}

TEST(Calculator, Vat) {
    // With the Italian interface a missing rate means 22%, and only 4, 5, 10 and 22 are accepted,
    // even when the message says "vat". In "iva 10 su 100" the number before "su" is the rate; in
    // "iva 100 10" nothing marks one, so 100 is the amount and the default applies. "Scorporo" or
    // "lordi" means tax is already included: 100 / 1.22 is 81,97 net, leaving 18,03 tax. An amount
    // of zero and one beyond the size limit get the same request for another amount.
    check(Language::it, {
                            {"iva 22% su 100", "Imponibile 100,00 \u20AC + IVA 22% 22,00 \u20AC = totale 122,00 \u20AC."},
                            {"iva su 100", "Imponibile 100,00 \u20AC + IVA 22% 22,00 \u20AC = totale 122,00 \u20AC."},
                            {"iva 10 su 100", "Imponibile 100,00 \u20AC + IVA 10% 10,00 \u20AC = totale 110,00 \u20AC."},
                            {"iva 100 10", "Imponibile 100,00 \u20AC + IVA 22% 22,00 \u20AC = totale 122,00 \u20AC."},
                            {"scorporo iva 22% da 122", "Da 122,00 \u20AC IVA inclusa: imponibile 100,00 \u20AC, IVA 22% 22,00 \u20AC."},
                            {"scorporo iva 22% da 100", "Da 100,00 \u20AC IVA inclusa: imponibile 81,97 \u20AC, IVA 22% 18,03 \u20AC."},
                            {"vat 22% on 100", "Imponibile 100,00 \u20AC + IVA 22% 22,00 \u20AC = totale 122,00 \u20AC."},
                            {"iva 20% su 100", "Le aliquote IVA italiane sono 4%, 5%, 10% e 22%: con il 20% non faccio il conto."},
                            {"iva 22% su 0", "Dimmi un importo maggiore di zero, per esempio «iva 22% su 1000»."},
                            {"iva al 4 su 1.000,50", "Imponibile 1.000,50 \u20AC + IVA 4% 40,02 \u20AC = totale 1.040,52 \u20AC."},
                            {"iva 22 per cento su 50 lordi", "Da 50,00 \u20AC IVA inclusa: imponibile 40,98 \u20AC, IVA 22% 9,02 \u20AC."},
                            {"iva 22% su 20000000000000", "Dimmi un importo maggiore di zero, per esempio «iva 22% su 1000»."},
                        });
    // With the English interface there is no default rate, so leaving it out leads to a question,
    // and "vat 200 10" counts as leaving it out. A rate need not be an Italian one: 20% is
    // accepted here, and 150% is refused for being above 100%. The word "iva" works as well and
    // follows these same rules.
    check(Language::en, {
                            {"vat 20% on 100", "Net \u20AC100.00 + VAT 20% \u20AC20.00 = total \u20AC120.00."},
                            {"vat on 100", "Tell me the VAT rate too, for example \u201Cvat 20% on 1000\u201D."},
                            {"vat included 20% on 120", "From \u20AC120.00 including VAT: net \u20AC100.00, VAT 20% \u20AC20.00."},
                            {"vat 150% on 100", "A VAT rate is between 0% and 100%: I can't calculate with 150%."},
                            {"iva 10 su 200", "Net \u20AC200.00 + VAT 10% \u20AC20.00 = total \u20AC220.00."},
                            {"vat 200 10", "Tell me the VAT rate too, for example \u201Cvat 20% on 1000\u201D."},
                        });
}

TEST(Calculator, Percentages) {
    // "Da ... a" asks for a change measured against the first number: from 60 to 45 is -15 / 60,
    // told as a decrease of 25%. "Di" and "su" ask for a share of the second number: 30 / 120 is
    // 25%. A zero base has its own sentence in both forms. A tiny base is not zero, but 1 over
    // 0,0000000000001 exceeds the size limit.
    check(Language::it, {
                            {"percentuale da 50 a 60", "Da 50 a 60 è un aumento del 20%."},
                            {"percentuale da 60 a 45", "Da 60 a 45 è una diminuzione del 25%."},
                            {"percentuale da 0 a 5", "Partendo da zero la variazione percentuale non si calcola."},
                            {"percentuale da 5 a 5", "Da 5 a 5 non cambia niente: 0%."},
                            {"che percentuale e 30 di 120", "30 è il 25% di 120."},
                            {"percentuale 3 di 0", "Su zero non si calcola una percentuale."},
                            {"percentuale di 1 su 3", "1 è il 33,33% di 3."},
                            {"percentuale da 1 a 20000000000000", "Il risultato è troppo grande per me."},
                            {"percentuale 1 su 0,0000000000001", "Il risultato è troppo grande per me."},
                        });
    check(Language::en, {{"what percent is 30 out of 120", "30 is 25% of 120."}});
}

TEST(Calculator, ALeadingSignOrDecimalMarkBelongsToTheSum) {
    // The minus covers the whole power: -2^2 is -4.
    check(Language::it, {
                            {"-5+3", "-5+3 = -2"},
                            {"-2^2", "-2^2 = -4"},
                            {"-10 euro / 4", "-10 / 4 = -2,50 \u20AC"},
                            {".5 + 1", ".5 + 1 = 1,5"},
                            {",5 + 1", ",5 + 1 = 1,5"},
                            {"-(2+3)*2", "-(2+3)*2 = -10"},
                            {"ciao, -5+3", "-5+3 = -2"},
                            {"quanto fa -5+3", "-5+3 = -2"},
                        });
    check(Language::en, {{"-5+3", "-5+3 = -2"}, {".5 + 1", ".5 + 1 = 1.5"}});
}

// A sign stays the sum's whether a space follows it, it is doubled or it
// stands before a bracket; the echo shows it as typed.
TEST(Calculator, SignsWithSpacesDoubledOrBeforeABracket) {
    // Signs are applied one after another, so two minuses cancel: --3+1 is 3 + 1. In "3 - -2" the
    // first minus subtracts and the second is a sign, giving 5. A doubled blank is echoed as a
    // single one.
    check(Language::it, {
                            {"- 2 * 3", "- 2 * 3 = -6"},
                            {"-  2*3", "- 2*3 = -6"},
                            {"--3+1", "--3+1 = 4"},
                            {"- -3 + 1", "- -3 + 1 = 4"},
                            {"-+3*2", "-+3*2 = -6"},
                            {"+-3*2", "+-3*2 = -6"},
                            {"- (2+3)*2", "- (2+3)*2 = -10"},
                            {"--(2+3)", "--(2+3) = 5"},
                            {"- .5 * 2", "- .5 * 2 = -1"},
                            {"3 - -2", "3 - -2 = 5"},
                            {"ciao, - 2 * 3", "- 2 * 3 = -6"},
                            {"quanto fa - 2 * 3", "- 2 * 3 = -6"},
                        });
    check(Language::en, {{"- 2 * 3", "- 2 * 3 = -6"}, {"--3+1", "--3+1 = 4"}});
}

TEST(CalcFailedReply, NothingBecomesTheStandardReply) {
    LanguageOverride it(Language::it);
    // A reply that exists passes through unchanged; only an empty one is replaced.
    EXPECT_EQ(calc_failed_reply(std::string("2+2 = 4")), "2+2 = 4");
    EXPECT_EQ(calc_failed_reply(none),
              "Non sono riuscita a fare il conto: prova a scriverlo in un altro modo, per esempio «12*3+4».");
    // The Italian override is still alive here. The newer one takes effect, and the two are undone
    // in reverse order at the end of the test.
    LanguageOverride en(Language::en);
    EXPECT_EQ(calc_failed_reply(none), "I couldn't do the sum: try writing it another way, for example \u201C12*3+4\u201D.");
    // This looks at the form of the message, not at whether a result exists: a division by zero
    // still counts as a calculation, and so does a question about dates.
    EXPECT_TRUE(looks_like_calculation("5 / 0"));
    EXPECT_TRUE(looks_like_calculation("che giorno sarà tra 3 settimane"));
    EXPECT_FALSE(looks_like_calculation("cerca la fattura"));
}

TEST(DateCalculation, ItalianReplies) {
    // Counts from today leave today out, while a range with two named dates includes both ends. Up
    // to Christmas that gives 15 to 19 and 22 to 24 December, 8 working days, as the 25th is a
    // holiday. From 22/12 to 2/1 it is 22 to 24, 29 to 31 and 2 January, 7 in all. A day and month
    // without a year go to the next match when looking ahead and the latest one when looking back.
    // An unknown event such as "la riunione" gets no reply, an impossible date gets a sentence.
    check(Language::it, {
        {"quanti giorni mancano a natale", "Mancano 12 giorni a giovedì 25 dicembre 2025."},
        {"quanti giorni mancano a domani", "Manca 1 giorno: è domani, domenica 14 dicembre 2025."},
        {"quanti giorni mancano a oggi", "È oggi: sabato 13 dicembre 2025."},
        {"quanti giorni lavorativi mancano a natale",
         "Da domani a giovedì 25 dicembre 2025 ci sono 8 giorni lavorativi (senza sabati, domeniche e festivi nazionali)."},
        {"tra 10 giorni lavorativi",
         "10 giorni lavorativi da oggi: martedì 30 dicembre 2025 (senza sabati, domeniche e festivi nazionali)."},
        {"quanti giorni sono passati da natale", "Sono passati 353 giorni da mercoledì 25 dicembre 2024."},
        {"quanti giorni sono passati da ieri", "È passato 1 giorno da venerdì 12 dicembre 2025."},
        {"quanti giorni mancano al 31/4", "Quella data non esiste: controlla giorno e mese."},
        {"quanti giorni mancano al 1/1/2020", "Il 1° gennaio 2020 è già passato da 2173 giorni."},
        {"che giorno sarà tra 3 settimane", "Tra 3 settimane sarà sabato 3 gennaio 2026."},
        {"che giorno era 10 giorni fa", "10 giorni fa era mercoledì 3 dicembre 2025."},
        {"tra 10 giorni", none},
        {"tra 5001 giorni lavorativi", "È troppo lontano per contarlo."},
        {"che giorno sarà tra 102 anni", "È troppo lontano per contarlo."},
        {"che giorno sarà tra 101 anni", "Tra 101 anni sarà venerdì 13 dicembre 2126."},
        {"quanti giorni tra 1/3 e 15/3", "Tra domenica 1 marzo 2026 e domenica 15 marzo 2026 ci sono 14 giorni."},
        {"quanti giorni lavorativi dal 22/12 al 2/1",
         "Da lunedì 22 dicembre 2025 a venerdì 2 gennaio 2026, estremi compresi, ci sono 7 giorni lavorativi (senza sabati, domeniche e festivi nazionali)."},
        {"che giorno è oggi", "Oggi è sabato 13 dicembre 2025."},
        {"che giorno era il 12/3/2025", "Il 12 marzo 2025 era mercoledì."},
        {"quando cade pasqua", "Il 5 aprile 2026 è domenica."},
        {"che giorno sarà 10 giorni dopo natale", "10 giorni dopo giovedì 25 dicembre 2025: domenica 4 gennaio 2026."},
        {"che giorno è 3 settimane prima di capodanno", "3 settimane prima di giovedì 1 gennaio 2026: giovedì 11 dicembre 2025."},
        {"che giorno sarà 10 giorni dopo la riunione", none},
        {"che giorno sarà 2 giorni dopo il 31/4", "Quella data non esiste: controlla giorno e mese."},
        {"5 giorni lavorativi prima di natale",
         "5 giorni lavorativi prima di giovedì 25 dicembre 2025: giovedì 18 dicembre 2025 (senza sabati, domeniche e festivi nazionali)."},
        {"5 giorni lavorativi dopo la riunione", none},
        {"5 giorni lavorativi da natale",
         "5 giorni lavorativi da giovedì 25 dicembre 2025: lunedì 5 gennaio 2026 (senza sabati, domeniche e festivi nazionali)."},
        {"2 giorni lavorativi fa", "2 giorni lavorativi fa: giovedì 11 dicembre 2025 (senza sabati, domeniche e festivi nazionali)."},
        // Counted from a named date, whatever the words around it ask.
        {"che giorno è 3 giorni prima di natale", "3 giorni prima di giovedì 25 dicembre 2025: lunedì 22 dicembre 2025."},
        {"che giorno è 3 giorni prima del 25/12", "3 giorni prima di giovedì 25 dicembre 2025: lunedì 22 dicembre 2025."},
        {"10 giorni lavorativi prima di natale",
         "10 giorni lavorativi prima di giovedì 25 dicembre 2025: giovedì 11 dicembre 2025 (senza sabati, domeniche e festivi nazionali)."},
        // Four digits are the year as written; two are this century's.
        {"che giorno era il 1/1/0001", "Il 1° gennaio 1 era lunedì."},
        {"che giorno sarà il 1/1/30", "Il 1° gennaio 2030 è martedì."},
        {"quanti giorni mancano al 1/1/0099", "Il 1° gennaio 99 è già passato da 703803 giorni."},
    });
    // Adding a month keeps the day of the month where it can. From 31 January it falls back to the
    // last day of February: the 28th in 2026, the 29th in the leap year 2028.
    check(Language::it, {{"che giorno sarà tra un mese", "Tra 1 mese sarà sabato 28 febbraio 2026."}}, Date{2026y, January, 31d});
    check(Language::it, {{"che giorno sarà tra un mese", "Tra 1 mese sarà martedì 29 febbraio 2028."}}, Date{2028y, January, 31d});
}

TEST(DateCalculation, EnglishReplies) {
    // Slash dates stay day first in English: 12/3/2025 is 12 March. Public holidays are not
    // skipped, so Christmas Day itself counts and the working days up to it are 9, against 8 in
    // Italian. "How many days before christmas" asks for a count, but a number in front of "days
    // before" asks for the date that far away.
    check(Language::en, {
        {"what day was 12/3/2025", "12 March 2025 was a Wednesday."},
        {"how many days until christmas", "12 days to go until Thursday 25 December 2025."},
        {"how many working days until christmas",
         "From tomorrow to Thursday 25 December 2025 there are 9 working days (weekends excluded, public holidays not counted)."},
        {"what day will it be in 2 weeks", "In 2 weeks it will be Saturday 27 December 2025."},
        {"what date was it 1 year ago", "1 year ago it was Friday 13 December 2024."},
        {"how many days since christmas", "353 days have passed since Wednesday 25 December 2024."},
        {"how many days until 1/1/2020", "1 January 2020 was 2173 days ago."},
        {"how many days between march 1 and march 15", "Between Sunday 1 March 2026 and Sunday 15 March 2026 there are 14 days."},
        {"what day is 3 days after christmas", "3 days after Thursday 25 December 2025: Sunday 28 December 2025."},
        {"3 business days from today", "3 working days from today: Wednesday 17 December 2025 (weekends excluded, public holidays not counted)."},
        // "days" asks no count when the days are counted from a named date.
        {"what day is 3 days before christmas", "3 days before Thursday 25 December 2025: Monday 22 December 2025."},
        {"what day is 3 days before 25/12", "3 days before Thursday 25 December 2025: Monday 22 December 2025."},
        {"10 working days before christmas",
         "10 working days before Thursday 25 December 2025: Thursday 11 December 2025 (weekends excluded, public holidays not counted)."},
        {"how many days before christmas", "12 days to go until Thursday 25 December 2025."},
        {"what day was 1/1/0001", "1 January 1 was a Monday."},
    });
}

TEST(CountWorkingDays, HolidaysOnlyWithTheItalianUi) {
    // Monday to Sunday, with 25 and 26 December on Thursday and Friday. Five weekdays remain in
    // English; Italian takes off the two holidays and leaves three.
    const Date from{2025y, December, 22d}, to{2025y, December, 28d};
    {
        LanguageOverride it(Language::it);
        EXPECT_EQ(count_working_days(from, to), 3u);
        // A reversed range counts as zero; the result is unsigned and could not carry a negative
        // count.
        EXPECT_EQ(count_working_days(to, from), 0u);
    }
    LanguageOverride en(Language::en);
    EXPECT_EQ(count_working_days(from, to), 5u);
    EXPECT_EQ(working_days_text(1), "1 working day");
    EXPECT_EQ(day_count_text(2), "2 days");
}

}  // namespace
}  // namespace norvik::chat
