/*
 * Turns a finished Analysis into JSON whose members keep the order of the assignments, because
 * ordered_json stores them as inserted. Moving an assignment therefore changes the output.
 */
#include "llm/classify/analysis.h"

namespace norvik::classify {
namespace {

// Both branches build the same type, so an absent value becomes an explicit null.
nlohmann::ordered_json optional_value(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json write_deadlines(const std::vector<Deadline>& deadlines) {
    // Starting from array() makes an empty list come out as [] and not as null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& d : deadlines) {
        nlohmann::ordered_json item;
        item["data"] = d.data;
        item["descrizione"] = d.descrizione;
        out.push_back(std::move(item));
    }
    return out;
}

nlohmann::ordered_json analysis_to_json(const Analysis& a) {
    nlohmann::ordered_json out;
    out["originale"] = a.originale;
    out["nuovo_nome"] = a.nuovo_nome;
    out["tipo"] = optional_value(a.tipo);
    out["data_documento"] = optional_value(a.data_documento);
    out["mittente"] = optional_value(a.mittente);
    out["riassunto"] = a.riassunto;
    out["parole_chiave"] = a.parole_chiave;
    out["scadenze"] = write_deadlines(a.scadenze);
    out["importo_centesimi"] = a.importo_centesimi ? nlohmann::ordered_json(*a.importo_centesimi) : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace norvik::classify
