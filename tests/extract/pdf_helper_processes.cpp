#include "extract/pdf_helper_processes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "extract/pdf_helpers.h"
#include "support/temp_dir.h"

namespace norvik::test {

std::vector<HelperProcess> helper_processes() {
    std::vector<HelperProcess> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (name == extract::kPdfHelperName && parent == ::getpid()) {
            found.push_back({std::stol(entry.path().filename().string()), state});
        }
    }
    return found;
}

std::vector<char> helper_states() {
    std::vector<char> states;
    for (const auto& helper : helper_processes()) states.push_back(helper.state);
    return states;
}

std::filesystem::path fake_helper(const std::filesystem::path& folder, const std::string& body) {
    std::filesystem::create_directories(folder);
    const auto program = folder / extract::kPdfHelperName;
    write_file(program, "#!/bin/sh\n" + body + "\n");
    ::chmod(program.c_str(), 0755);
    return folder;
}

}  // namespace norvik::test
