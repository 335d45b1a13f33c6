#pragma once
// A file left out of an operation and why, as the pages show it. The PDF
// tools' results, the tidy-up's batch and its reports all use it.
#include <string>

#include <nlohmann/json.hpp>

namespace norvik {

struct FileProblem {
    std::string name;    // the file's display name
    std::string reason;  // a short clause in the UI language of the moment it was made
    bool operator==(const FileProblem&) const = default;
};

inline nlohmann::ordered_json file_problem_to_json(const FileProblem& p) {
    return nlohmann::ordered_json{{"name", p.name}, {"reason", p.reason}};
}

}  // namespace norvik
