/*
 * Finds the PDF helpers among this program's own child processes and writes shell scripts that
 * take the helper's place. Each listing asks for the children afresh, so it holds only for that
 * moment.
 */
#include "extract/pdf_helper_processes.h"

#include <sys/stat.h>

#include "extract/pdf_helpers.h"
#include "support/own_children.h"
#include "support/temp_dir.h"

namespace norvik::test {

std::vector<HelperProcess> helper_processes() {
    std::vector<HelperProcess> found;
    for (const auto& child : own_children_named(extract::kPdfHelperName)) found.push_back({child.pid, child.state});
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
    // The script takes the real helper's file name, so code given this folder starts it instead.
    write_file(program, "#!/bin/sh\n" + body + "\n");
    ::chmod(program.c_str(), 0755);
    return folder;
}

}  // namespace norvik::test
