// The input source the parser reads PDFs through answers every call as
// qpdf's own file source does, across the edges of its cached block and the
// end of the file.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/FileInputSource.hh>

#include "pdftools/pdf_file_source.h"
#include "platform/regular_file.h"
#include "support/temp_dir.h"

namespace norvik::pdftools {
namespace {

// A file of lines of varied length and line ends, long enough to span a few blocks.
std::string sample_bytes() {
    std::string bytes;
    const char* ends[] = {"\n", "\r\n", "\r", "\n\n\r"};
    for (int i = 0; bytes.size() < 200'000; ++i) {
        bytes += std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        bytes += ends[i % 4];
    }
    return bytes + "no end of line at the end";
}

struct Step {
    enum Kind { Seek, Read, Unread, FindEol, Rewind } kind;
    qpdf_offset_t offset = 0;
    int whence = SEEK_SET;
    std::size_t length = 0;
};

// What a source answers to a step: the bytes read or the offset found, then
// its position and the offset it reports for the last read. Like the parser,
// a step only ever unreads the byte just before the position.
std::string run(InputSource& source, const Step& step, const std::string& bytes) {
    std::string out;
    switch (step.kind) {
    case Step::Seek: source.seek(step.offset, step.whence); break;
    case Step::Read: {
        std::string buffer(step.length, '\0');
        buffer.resize(source.read(buffer.data(), step.length));
        out = buffer;
        break;
    }
    case Step::Unread: source.unreadCh(bytes[static_cast<std::size_t>(source.tell() - 1)]); break;
    case Step::FindEol: out = std::to_string(source.findAndSkipNextEOL()); break;
    case Step::Rewind: source.rewind(); break;
    }
    return out + "|" + std::to_string(source.tell()) + "|" + std::to_string(source.getLastOffset());
}

TEST(PdfFileSource, AnswersAsQpdfsOwnFileSource) {
    test::TempDir dir("norvik-file-source");
    const auto path = dir / "campione.pdf";
    const std::string bytes = sample_bytes();
    test::write_file(path, bytes);
    const auto size = static_cast<qpdf_offset_t>(bytes.size());
    const std::vector<Step> steps{
        {Step::Read, 0, 0, 100},                     // within the first block
        {Step::Seek, 65530}, {Step::Read, 0, 0, 20},  // across the first block's end
        {Step::Unread}, {Step::Read, 0, 0, 1},
        {Step::Seek, 10}, {Step::Read, 0, 0, 70'000},  // longer than a block
        {Step::Seek, -5, SEEK_CUR}, {Step::Read, 0, 0, 10},
        {Step::Seek, 65530}, {Step::FindEol}, {Step::Read, 0, 0, 3},
        {Step::Seek, 131071}, {Step::FindEol},
        {Step::Seek, -30, SEEK_END}, {Step::FindEol},  // no end of line before the end
        {Step::Seek, -10, SEEK_END}, {Step::Read, 0, 0, 50},  // short at the end
        {Step::Read, 0, 0, 50},                               // nothing left
        {Step::Seek, size + 100}, {Step::Read, 0, 0, 5},      // past the end
        {Step::Rewind}, {Step::Read, 0, 0, 4},
        {Step::Seek, 0, SEEK_END}, {Step::Unread}, {Step::Read, 0, 0, 4},
    };
    FileInputSource theirs(path.c_str());
    auto file = platform::open_regular_file(path);
    ASSERT_TRUE(file);
    auto ours = pdf_file_source(std::move(*file), path.string());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(run(*ours, steps[i], bytes), run(theirs, steps[i], bytes)) << "step " << i;
    }
    EXPECT_EQ(ours->getName(), path.string());
}

}  // namespace
}  // namespace norvik::pdftools
