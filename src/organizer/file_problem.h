#pragma once
// A file left out with its reason, as the pages show it. Shared with the PDF
// tools, which leave files out the same way.
#include <string>

#include <nlohmann/json.hpp>

namespace norvik {

struct FileProblem {
    std::string name;    // the file's display name
    std::string reason;  // in the UI language of the moment it was made
    bool operator==(const FileProblem&) const = default;
};

inline nlohmann::ordered_json file_problem_to_json(const FileProblem& p) {
    return nlohmann::ordered_json{{"name", p.name}, {"reason", p.reason}};
}

}  // namespace norvik
