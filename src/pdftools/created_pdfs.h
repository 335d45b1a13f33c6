#pragma once
// The PDFs the tools made since the program started, each with the digest
// and size of the bytes written, so showing and undoing act only on them and
// undo can tell whether the file changed afterwards. Memory only.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norvik::pdftools {

struct CreatedPdf {
    std::filesystem::path path;
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::uint64_t size = 0;
};

class CreatedPdfs {
public:
    // Appended in creation order; no size limit, no duplicate check.
    void add(CreatedPdf pdf);
    // A copy of the first entry whose path is the same path (component by
    // component, as the accepted paths compare).
    std::optional<CreatedPdf> find(const std::filesystem::path& path) const;
    // Removes every entry of that path, keeping the others in order.
    void remove(const std::filesystem::path& path);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<CreatedPdf> list_;
};

}  // namespace norvik::pdftools
