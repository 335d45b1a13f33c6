/*
 * Keeps the list behind one mutex, so calls may come from different threads; find and remove match
 * entries by the key of their path, not by its spelling.
 */
#include "pdftools/created_pdfs.h"

#include <algorithm>

#include "accepted_paths/accepted_paths.h"

namespace norvik::pdftools {

void CreatedPdfs::add(CreatedPdf pdf) {
    std::lock_guard lock(mutex_);
    list_.push_back(std::move(pdf));
}

std::optional<CreatedPdf> CreatedPdfs::find(const std::filesystem::path& path) const {
    const std::string key = AcceptedPaths::key_of(path);
    std::lock_guard lock(mutex_);
    for (const auto& pdf : list_) {
        // Copied while the lock is held, so the answer stays valid when the list changes later.
        if (AcceptedPaths::key_of(pdf.path) == key) return pdf;
    }
    return std::nullopt;
}

void CreatedPdfs::remove(const std::filesystem::path& path) {
    const std::string key = AcceptedPaths::key_of(path);
    std::lock_guard lock(mutex_);
    std::erase_if(list_, [&](const CreatedPdf& pdf) { return AcceptedPaths::key_of(pdf.path) == key; });
}

std::size_t CreatedPdfs::size() const {
    std::lock_guard lock(mutex_);
    return list_.size();
}

}  // namespace norvik::pdftools
