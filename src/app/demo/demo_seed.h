#pragma once
// The demo run's archive: four reminders and three notes, some matching the
// demo documents, dated from today.
#include <chrono>

#include "core/language.h"

namespace norvik {
class Store;
}

namespace norvik::app {

// Each failed row is a warning ("demo: scadenza non aggiunta: {}",
// "demo: nota non aggiunta: {}"); the rest are still inserted.
void seed_demo_archive(Store& store, Language lang, std::chrono::year_month_day today);

}  // namespace norvik::app
