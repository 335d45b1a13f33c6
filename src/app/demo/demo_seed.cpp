/*
 * Fills the demo archive with a few reminders and notes in the chosen language. The names come
 * from demo_parties, so the rows speak of the same parties as the sample documents, and the dates
 * are counted from `today`, which should be the day the documents were built with.
 */
#include "app/demo/demo_seed.h"

#include <optional>
#include <string>

#include "app/demo/demo_documents.h"
#include "core/log.h"
#include "store/store.h"

namespace norvik::app {

void seed_demo_archive(Store& store, Language lang, std::chrono::year_month_day today) {
    const auto lg = log::get("norvik_lib::demo");
    const DemoParties& p = demo_parties(lang);
    const bool it = lang == Language::it;
    struct Row {
        // Days after `today`; demo_iso_date turns the sum into the stored date.
        int days;
        // Nothing for a reminder with a date but no hour.
        std::optional<std::string> time;
        std::string text;
    };
    // Reminders 2 to 4 are the deadlines of the invoice, the bill and the
    // insurance renewal among the documents.
    const Row reminders[] = {
        {3, "18:30", it ? "Riunione di condominio" : "Residents' meeting"},
        {5, std::nullopt, it ? "Pagare la fattura dello " + p.studio_short : "Pay the " + p.studio_short + " invoice"},
        {9, std::nullopt, it ? "Bolletta della luce " + p.supplier_short : p.supplier_short + " electricity bill"},
        {20, std::nullopt, it ? "Rinnovo polizza auto " + p.insurer : p.insurer_short + " car insurance renewal"},
    };
    for (const auto& r : reminders) {
        // A view into the row's own string, valid during the insert because `reminders` outlives
        // the loop.
        const auto time = r.time ? std::optional<std::string_view>(*r.time) : std::nullopt;
        // A failed insert is only logged, so one bad row doesn't cost the demo the others.
        if (auto ok = store.insert_reminder(demo_iso_date(today, r.days), time, r.text, ReminderOrigin::manual); !ok) {
            lg->warn("demo: scadenza non aggiunta: {}", ok.error().text());
        }
    }
    const std::string notes[] = {
        it ? "Comprare il toner per la stampante" : "Buy toner for the printer",
        it ? "Idee regalo per " + p.friend_first_name + ": un libro di fotografia"
           : "Gift ideas for " + p.friend_first_name + ": a photography book",
        it ? "Chiedere a " + p.landlord_first_name + " il verbale del condominio"
           : "Ask " + p.landlord_first_name + " for the residents' meeting minutes",
    };
    for (const auto& n : notes) {
        if (auto ok = store.insert_note(n); !ok) lg->warn("demo: nota non aggiunta: {}", ok.error().text());
    }
}

}  // namespace norvik::app
