#include <gtest/gtest.h>

#include <zlib.h>

#include "extract/doc_fixtures.h"
#include "extract/ocr/picture.h"
#include "support/temp_dir.h"

namespace norvik::extract {
namespace {

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>((v >> shift) & 0xFF);
}

// A PNG signature, a header chunk and the end chunk: a size, and no pixels at all.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    std::string chunk = "IHDR";
    put_be32(chunk, width);
    put_be32(chunk, height);
    chunk += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
    std::string png = "\x89PNG\r\n\x1a\n";
    put_be32(png, 13);
    png += chunk;
    put_be32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
    png += std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return png;
}

class Pictures : public ::testing::Test {
protected:
    test::TempDir dir{"norvik-picture"};
};

TEST_F(Pictures, DecodesToRgba) {
    test::make_text_png(dir / "riga.png", {"Ciao"});
    const auto image = load_picture(dir / "riga.png");
    ASSERT_TRUE(image) << image.error().display();
    EXPECT_TRUE(image->valid());
    EXPECT_EQ(image->width, 1652u);
    EXPECT_EQ(image->pixels[0], 255);  // white paper
    EXPECT_EQ(image->pixels[3], 255);
}

// A few hundred bytes can claim a picture of gigabytes: the header is read first
// and such a picture is refused before anything is decoded.
TEST_F(Pictures, HugePicturesAreRefusedFromTheirHeader) {
    test::write_file(dir / "enorme.png", png_header_only(100000, 100000));
    auto got = load_picture(dir / "enorme.png");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "immagine non valida: 100000×100000: troppo grande");

    test::write_file(dir / "largo.png", png_header_only(12000, 4000));
    got = load_picture(dir / "largo.png", {.max_pixels = 40'000'000});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, OcrErrorKind::InvalidImage);
}

TEST_F(Pictures, UnknownOrBrokenFilesAreInvalid) {
    test::write_file(dir / "testo.png", "just some text, not a picture");
    test::write_file(dir / "troncato.png", png_header_only(40, 40));
    for (const char* name : {"testo.png", "troncato.png"}) {
        const auto got = load_picture(dir / name);
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().kind, OcrErrorKind::InvalidImage) << name;
    }
    std::filesystem::create_directory(dir / "cartella.png");
    const auto folder = load_picture(dir / "cartella.png");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, OcrErrorKind::Failed);
}

}  // namespace
}  // namespace norvik::extract
