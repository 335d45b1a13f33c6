#include "pdftools/pdf_file_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <qpdf/QPDFExc.hh>

namespace norvik::pdftools {
namespace {

constexpr std::size_t kBlockBytes = 65536;

class RegularFileSource final : public InputSource {
public:
    RegularFileSource(platform::RegularFile file, std::string name)
        : file_(std::move(file)), name_(std::move(name)), block_(kBlockBytes) {}

    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    void rewind() override { pos_ = 0; }

    void seek(qpdf_offset_t offset, int whence) override {
        qpdf_offset_t to = offset;
        if (whence == SEEK_CUR) to += pos_;
        if (whence == SEEK_END) to += static_cast<qpdf_offset_t>(file_.size());
        if (to < 0) throw QPDFExc(qpdf_e_system, name_, "", pos_, "seek before the start of the file");
        pos_ = to;
    }

    // As qpdf's file source: the offset of the read, or of the end once nothing is left.
    size_t read(char* into, size_t length) override {
        last_offset = pos_;
        std::size_t done = 0;
        while (done < length) {
            const std::size_t wanted = length - done;
            if (!cached(pos_)) {
                if (wanted >= kBlockBytes) {  // a long read goes straight to the caller
                    const std::size_t got = read_at(pos_, into + done, wanted);
                    done += got;
                    pos_ += static_cast<qpdf_offset_t>(got);
                    break;  // short only at the end of the file
                }
                block_len_ = read_at(pos_, block_.data(), kBlockBytes);
                block_start_ = pos_;
                if (block_len_ == 0) break;
            }
            const auto at = static_cast<std::size_t>(pos_ - block_start_);
            const std::size_t take = std::min(wanted, block_len_ - at);
            std::memcpy(into + done, block_.data() + at, take);
            done += take;
            pos_ += static_cast<qpdf_offset_t>(take);
        }
        if (done == 0 && length > 0) {
            pos_ = static_cast<qpdf_offset_t>(file_.size());
            last_offset = pos_;
        }
        return done;
    }

    // Every byte read is the one just before the position.
    void unreadCh(char) override {
        if (pos_ > 0) --pos_;
    }

    // The offset of the next end of line, with the position moved past every
    // end-of-line character that follows it; the end of the file when there is none.
    qpdf_offset_t findAndSkipNextEOL() override {
        char ch = 0;
        while (read(&ch, 1) == 1) {
            if (ch != '\r' && ch != '\n') continue;
            const qpdf_offset_t eol = pos_ - 1;
            while (read(&ch, 1) == 1) {
                if (ch != '\r' && ch != '\n') {
                    unreadCh(ch);
                    break;
                }
            }
            return eol;
        }
        return pos_;
    }

private:
    bool cached(qpdf_offset_t at) const {
        return at >= block_start_ && at < block_start_ + static_cast<qpdf_offset_t>(block_len_);
    }

    std::size_t read_at(qpdf_offset_t at, char* into, std::size_t length) {
        auto got = file_.read_at(static_cast<std::uint64_t>(at), into, length);
        if (!got) throw QPDFExc(qpdf_e_system, name_, "", at, "read failed: " + got.error().message());
        return *got;
    }

    platform::RegularFile file_;
    std::string name_;
    std::vector<char> block_;
    qpdf_offset_t block_start_ = 0;
    std::size_t block_len_ = 0;
    qpdf_offset_t pos_ = 0;
};

}  // namespace

std::shared_ptr<InputSource> pdf_file_source(platform::RegularFile file, std::string name) {
    return std::make_shared<RegularFileSource>(std::move(file), std::move(name));
}

}  // namespace norvik::pdftools
