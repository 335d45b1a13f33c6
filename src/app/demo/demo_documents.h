#pragma once
// The seven made-up documents of a demo run and the dates they are counted
// from. Every party, address and number in them is invented.
#include <chrono>
#include <string>
#include <vector>

#include "core/language.h"

namespace norvik::app {

struct DemoDocument {
    std::string file_name;
    std::string heading;             // drawn large at the top
    std::vector<std::string> lines;  // an empty line is a blank that keeps its place
};

// Today plus `days` as "%d/%m/%Y".
std::string demo_date_text(std::chrono::year_month_day today, int days);
// Today plus `days` as "%Y-%m-%d", the archive's form.
std::string demo_iso_date(std::chrono::year_month_day today, int days);

// The seven documents in the document language; amounts follow that language
// whatever the thread's or the process's language is.
std::vector<DemoDocument> build_demo_documents(Language lang, std::chrono::year_month_day today);

// The made-up parties that the documents and the seeded archive share.
struct DemoParties {
    std::string studio_short;      // the graphic studio, as a reminder names it
    std::string supplier_short;    // the electricity supplier
    std::string insurer;           // as the Italian reminder names it
    std::string insurer_short;     // as the English reminder names it
    std::string friend_first_name; // the gift note
    std::string landlord_first_name;
};
const DemoParties& demo_parties(Language lang);

}  // namespace norvik::app
