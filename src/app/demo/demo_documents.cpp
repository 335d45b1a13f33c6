/*
 * Builds a set of invented documents in Italian or English, dated relative to a given day so that
 * deadlines stay near it. build_demo_documents switches the amount format to the document
 * language, picks that language's cast of names and fills the matching list of texts. The dates
 * come from day offsets passed through the same helper that the two public date functions use.
 * demo_parties returns names from the same cast, so callers can refer to the people and firms the
 * documents mention.
 */
#include "app/demo/demo_documents.h"

#include <fmt/format.h>

#include "core/money.h"
#include "core/text_util.h"

namespace norvik::app {
namespace {
using namespace std::chrono;

// Everything a language's documents name: one city, one customer.
struct Cast {
    // The two casts below fill these members by position. Nearly all are strings, so a member
    // moved or inserted here without the same change in both casts would compile and put names in
    // the wrong places.
    DemoParties parties;
    // The address is held twice, with and without the postcode: the full form goes on invoices and
    // bills, the short one into the sentence of the tenancy agreement that describes the property.
    std::string customer, customer_address, customer_street_city;
    std::string studio, studio_address, studio_vat, iban;
    std::string supplier, customer_number;
    std::string landlord, landlord_birthplace, landlord_birth, customer_birthplace, customer_birth, city;
    std::string plumber, plumber_address;
    std::string policy, plate;
    std::string hotel, booking;
    std::string school, head_teacher;
};

const Cast& cast(Language lang) {
    // Both casts are built on the first call that reaches them, whichever language is asked for,
    // and live until the program ends. That is why references to them can be returned.
    // Initialisation of function statics is thread-safe.
    static const Cast it{
        {"Studio Matitarossa", "Lucefinta", "Scudo Immaginario Assicurazioni", "Scudo Immaginario", "Luca", "Ottavio"},
        "Martina Esempi", "Via dei Tigli 12, 37121 Verona", "Via dei Tigli 12, Verona",
        "Studio Grafico Matitarossa S.r.l.", "Corso dei Finti 8, 37122 Verona", "01234567890",
        "IT00 X000 0000 0000 0000 0000 000",
        "Lucefinta Energia S.p.A.", "0000123456",
        "Ottavio Prova", "Vicenza", "3/5/1961", "Padova", "14/9/1990", "Verona",
        "Idraulica Tubodritto di Sergio Campione", "Via dell'Acquedotto Finto 5, 37124 Verona",
        "RCA-0000-4471", "XX 000 XX",
        "Hotel Lago Fantasia", "LF-40718",
        "Istituto Comprensivo Esempio di Verona", "Carla Dimostrativa"};
    // Same member order as the Italian cast, since nothing but the position ties a value to its
    // member.
    static const Cast en{
        {"Pencilbox", "Brightspark", "Imaginary Shield Insurance DAC", "Imaginary Shield", "Ciara", "Declan"},
        "Aoife Sample", "12 Linden Grove, Galway H91 XX00", "12 Linden Grove, Galway",
        "Pencilbox Design Studio Ltd", "4 Example Quay, Galway H91 XX01", "IE 0000000XA",
        "IE00 DEMO 0000 0000 0000 00",
        "Brightspark Energy DAC", "0000123456",
        "Declan Madeup", "Limerick", "3/5/1961", "Cork", "14/9/1990", "Galway",
        "Straightpipe Plumbing Ltd", "7 Sample Road, Galway H91 XX02",
        "CAR-0000-4471", "00-G-00000",
        "Lakeside Make-Believe Hotel", "LM-40718",
        "Example Community National School", "Clare Pretend"};
    // Any language other than Italian gets the English cast, the same choice build_demo_documents
    // makes for the texts.
    return lang == Language::it ? it : en;
}

// Going through sys_days counts real days, so months, years and leap days roll over: 25 January
// 2026 plus 9 is 3 February 2026, and 10 March 2026 minus 25 is 13 February 2026.
year_month_day plus_days(year_month_day today, int days) { return year_month_day{sys_days{today} + std::chrono::days{days}}; }

// A label padded to 50 characters, then the amount: the only lines with four
// blanks in a row, which the writer sets in a monospaced font.
std::string amount_line(std::string_view label, std::int64_t cents) {
    // The width pads but never cuts. A label of 40 characters gets 10 blanks; one above 46 would
    // leave fewer than four and lose the monospaced font that keeps the amounts in a column.
    return fmt::format("{:<50}{}", label, format_cents(cents));
}

// Each entry holds a file name, a heading and the lines of the body, where an empty string makes a
// blank line. Amounts are in cents and written out by hand, so a changed net amount needs its tax
// and total changed too: 85000 at 22% gives 18700, together 103700; 12000 gives 2640, together
// 14640.
std::vector<DemoDocument> italian(const Cast& c, year_month_day t) {
    // Offsets count from the given day, negative ones lying in the past. The invoice is dated 25
    // days back and due in 5, which makes a term of 30 days. Related offsets have to move
    // together: the hotel stay from 31 to 33 is the two nights its text states, and free
    // cancellation at 24 ends a week before arrival.
    auto d = [t](int days) { return demo_date_text(t, days); };
    // The format depends on the language set for the thread, so this list has to be built while
    // the caller's language override is in force.
    auto m = [](std::int64_t cents) { return format_cents(cents); };
    return {
        {"fattura_0187.pdf", c.studio,
         {c.studio_address + " - P. IVA " + c.studio_vat, "", fill("FATTURA N. 2026/0187 del {}", {d(-25)}),
          "Cliente: " + c.customer + ", " + c.customer_address, "",
          amount_line("Progettazione logo e biglietti da visita", 85000), amount_line("Imponibile", 85000),
          amount_line("IVA 22%", 18700), amount_line("TOTALE DA PAGARE", 103700), "",
          fill("Pagamento con bonifico entro il {}.", {d(5)}), "IBAN " + c.iban + " (esempio)"}},
        {"bolletta_luce_settembre.pdf", c.supplier,
         {"Bolletta per la fornitura di energia elettrica", "",
          "Intestatario: " + c.customer + " - Codice cliente " + c.customer_number,
          "Indirizzo di fornitura: " + c.customer_address, fill("Periodo: dal {} al {}", {d(-70), d(-10)}),
          "Consumo fatturato: 312 kWh", "", fill("Totale da pagare: {}", {m(8745)}), fill("Scadenza: {}", {d(9)}), "",
          "Pagamento con addebito diretto non attivo: usa il bollettino allegato."}},
        {"contratto_locazione_tigli.pdf", "Contratto di locazione ad uso abitativo",
         {"Tra " + c.landlord + " (locatore), nato a " + c.landlord_birthplace + " il " + c.landlord_birth + ",",
          "e " + c.customer + " (conduttrice), nata a " + c.customer_birthplace + " il " + c.customer_birth + ",",
          "si conviene quanto segue.", "",
          "Art. 1 - Oggetto: appartamento in " + c.customer_street_city + ", piano secondo.",
          fill("Art. 2 - Durata: quattro anni dal {}, rinnovabili di altri quattro.", {d(23)}),
          fill("Art. 3 - Canone: {} al mese, da pagare entro il giorno 5 di ogni mese.", {m(75000)}),
          fill("Art. 4 - Deposito cauzionale: {}.", {m(225000)}),
          "Art. 5 - Spese condominiali a carico della conduttrice.", "", c.city + ", " + d(-3),
          "Firme: " + c.landlord + " - " + c.customer}},
        {"ricevuta_idraulico.pdf", c.plumber,
         {c.plumber_address, "", fill("Fattura n. 58 del {}", {d(-12)}), "Cliente: " + c.customer,
          "Intervento: sostituzione valvola della caldaia e controllo dei fumi.",
          fill("Imponibile {} - IVA 22% {} - Totale {}", {m(12000), m(2640), m(14640)}),
          "Pagata in contanti il giorno dell'intervento."}},
        {"polizza_auto_rinnovo.pdf", c.parties.insurer,
         {"Avviso di scadenza della polizza RC auto n. " + c.policy, "", "Contraente: " + c.customer,
          "Veicolo: utilitaria targa " + c.plate + " (esempio)", fill("Premio annuale: {}", {m(41230)}),
          fill("La copertura scade il {}: paga entro quella data per restare assicurata.", {d(20)})}},
        {"prenotazione_hotel_lago.pdf", c.hotel,
         {"Conferma di prenotazione n. " + c.booking, "", "Ospite: " + c.customer + ", 2 adulti",
          fill("Arrivo: {} - Partenza: {} (2 notti)", {d(31), d(33)}),
          "Camera doppia con vista lago, colazione inclusa.",
          fill("Totale soggiorno: {} - acconto versato {}", {m(23600), m(5000)}),
          fill("Cancellazione gratuita fino al {}.", {d(24)})}},
        {"circolare_gita.pdf", c.school,
         {"Circolare n. 42 - Uscita didattica al Museo della Scienza", "", "Ai genitori degli alunni della classe 3B.",
          fill("L'uscita si terrà il {}, con partenza alle 8:15 davanti alla scuola.", {d(16)}),
          fill("Quota di partecipazione: {}.", {m(4500)}),
          fill("Consegnare l'autorizzazione firmata entro il {}.", {d(6)}),
          "La dirigente scolastica, " + c.head_teacher}},
    };
}

// The same seven documents in the same order as the Italian list, with the same day offsets. The
// amounts match as well, except where tax enters: at 23%, 85000 gives 19550 and a total of 104550,
// and 12000 gives 2760 and a total of 14760. A change to a date or price in one list usually
// belongs in the other.
std::vector<DemoDocument> english(const Cast& c, year_month_day t) {
    auto d = [t](int days) { return demo_date_text(t, days); };
    auto m = [](std::int64_t cents) { return format_cents(cents); };
    // The heading is the sender's name, except in the tenancy agreement, which has two parties and
    // carries its title instead. The deposit there is three months of the rent, 225000 against
    // 75000, so the two change together.
    return {
        {"invoice_0187.pdf", c.studio,
         {c.studio_address + " - VAT No. " + c.studio_vat + " (example)", "",
          fill("INVOICE No. 2026/0187 dated {}", {d(-25)}), "Customer: " + c.customer + ", " + c.customer_address, "",
          amount_line("Logo and business card design", 85000), amount_line("Net amount", 85000),
          amount_line("VAT 23%", 19550), amount_line("TOTAL DUE", 104550), "",
          fill("Payment by bank transfer by {}.", {d(5)}), "IBAN " + c.iban + " (example)"}},
        {"electricity_bill_september.pdf", c.supplier,
         {"Electricity bill", "", "Account holder: " + c.customer + " - Customer number " + c.customer_number,
          "Supply address: " + c.customer_address, fill("Period: {} to {}", {d(-70), d(-10)}),
          "Energy billed: 312 kWh", "", fill("Amount due: {}", {m(8745)}), fill("Due date: {}", {d(9)}), "",
          "Direct debit is not active: please pay with the attached slip."}},
        {"tenancy_agreement_linden.pdf", "Residential tenancy agreement",
         {"Between " + c.landlord + " (landlord), born in " + c.landlord_birthplace + " on " + c.landlord_birth + ",",
          "and " + c.customer + " (tenant), born in " + c.customer_birthplace + " on " + c.customer_birth + ",",
          "the parties agree as follows.", "", "1. Property: second-floor flat at " + c.customer_street_city + ".",
          fill("2. Term: four years from {}, renewable for four more.", {d(23)}),
          fill("3. Rent: {} per month, payable by the 5th of each month.", {m(75000)}),
          fill("4. Deposit: {}.", {m(225000)}), "5. Service charges are paid by the tenant.", "",
          c.city + ", " + d(-3), "Signed: " + c.landlord + " - " + c.customer}},
        {"plumber_receipt.pdf", c.plumber,
         {c.plumber_address, "", fill("Invoice No. 58 dated {}", {d(-12)}), "Customer: " + c.customer,
          "Work: boiler valve replacement and flue check.",
          fill("Net {} - VAT 23% {} - Total {}", {m(12000), m(2760), m(14760)}),
          "Paid in cash on the day of the visit."}},
        {"car_insurance_renewal.pdf", c.parties.insurer,
         {"Renewal notice for car insurance policy No. " + c.policy, "", "Policyholder: " + c.customer,
          "Vehicle: small hatchback, registration " + c.plate + " (example)", fill("Annual premium: {}", {m(41230)}),
          fill("Cover ends on {}: pay by then to stay insured.", {d(20)})}},
        {"lake_hotel_booking.pdf", c.hotel,
         {"Booking confirmation No. " + c.booking, "", "Guest: " + c.customer + ", 2 adults",
          fill("Arrival: {} - Departure: {} (2 nights)", {d(31), d(33)}),
          "Double room with lake view, breakfast included.",
          fill("Total stay: {} - deposit paid {}", {m(23600), m(5000)}), fill("Free cancellation until {}.", {d(24)})}},
        {"school_trip_letter.pdf", c.school,
         {"Letter No. 42 - Trip to the Science Museum", "", "To the parents of class 3B.",
          fill("The trip will take place on {}, leaving at 8:15 from the school gate.", {d(16)}),
          fill("Contribution: {}.", {m(4500)}), fill("Please return the signed consent form by {}.", {d(6)}),
          "The head teacher, " + c.head_teacher}},
    };
}

}  // namespace

// Day, month and year in that order for both languages, padded with zeros. With 5 January 2026 as
// today, -25 gives 11/12/2025.
std::string demo_date_text(year_month_day today, int days) {
    const year_month_day d = plus_days(today, days);
    // The calendar types convert to numbers only explicitly, hence the casts.
    return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(d.day()), static_cast<unsigned>(d.month()),
                       static_cast<int>(d.year()));
}

// The same day as demo_date_text gives for equal arguments, but with the year first, so that
// comparing the texts also orders the dates: 5 January 2026 with -25 gives 2025-12-11.
std::string demo_iso_date(year_month_day today, int days) {
    const year_month_day d = plus_days(today, days);
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

// The result depends on the language and the day alone, as no clock is read here; equal arguments
// give equal documents.
std::vector<DemoDocument> build_demo_documents(Language lang, year_month_day today) {
    // Amounts follow the document language on this thread only.
    const LanguageOverride in_document_language(lang);
    // The texts are finished strings before the override ends at the return, so the caller's own
    // language cannot alter their amounts afterwards.
    return lang == Language::it ? italian(cast(lang), today) : english(cast(lang), today);
}

// The reference points into the static cast and stays valid for the whole run, so callers need no
// copy. The insurer in it is the very string that heads the car insurance notice.
const DemoParties& demo_parties(Language lang) { return cast(lang).parties; }

}  // namespace norvik::app
