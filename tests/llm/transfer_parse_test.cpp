// The small parsers and checks of the model transfer.
#include <gtest/gtest.h>

#include "llm/download/model_transfer.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {

TEST(ContentRange, ReadsTheFirstPositionAndTheCompleteLength) {
    using R = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // The pair holds the first position and the complete length, so "bytes 100-199/5000" gives 100
    // and 5000 and the 199 is dropped. Blanks and a plus sign around the numbers are accepted.
    // Refused are another spelling of the unit, a missing or unknown length, an empty first
    // position, characters after a number, and 2^64, which no longer fits 64 bits.
    const struct {
        std::optional<std::string_view> value;
        R expected;
    } cases[] = {
        {"bytes 100-199/5000", R{{100, 5000}}},
        {"bytes 0-4999/5000", R{{0, 5000}}},
        {"bytes  +7-9/ +10 ", R{{7, 10}}},
        {"bytes 5/10", R{{5, 10}}},  // no "-": the whole range is the first position
        {"bytes 100-199/*", std::nullopt},
        {"Bytes 100-199/5000", std::nullopt},
        {"bytes=100-199/5000", std::nullopt},
        {"bytes 100-199", std::nullopt},
        {"bytes ", std::nullopt},
        {"bytes -199/5000", std::nullopt},
        {"bytes 100-199/5000\x01", std::nullopt},
        {"bytes 100-199/5\xC3\xA8", std::nullopt},
        {"bytes 18446744073709551616-1/5", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_content_range(c.value), c.expected) << (c.value ? *c.value : "(none)");
    }
}

TEST(Marker, TrustsOnlyAPlainNumber) {
    test::TempDir dir;
    const auto marker = dir / "m.part.ok";
    // Blanks around the number and one plus sign are accepted; other text counts as 0. The largest
    // 64-bit value is still read, and one more gives 0 instead of wrapping round. A missing marker
    // gives 0 too, so a caller cannot tell these cases apart.
    const struct {
        const char* text;
        std::uint64_t value;
    } cases[] = {
        {"12345", 12345}, {" 12345 \n", 12345}, {"+12", 12}, {"-12", 0}, {"12a", 0}, {"", 0},
        {"++1", 0},       {"1 2", 0},           {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},
    };
    for (const auto& c : cases) {
        test::write_file(marker, c.text);
        EXPECT_EQ(read_marker(marker), c.value) << "'" << c.text << "'";
    }
    EXPECT_EQ(read_marker(dir / "missing.ok"), 0u);
}

TEST(DownloadUrl, AllowsHttpsAndPlainHttpOnlyToLoopback) {
    EXPECT_TRUE(download_url_allowed("https://huggingface.co/x/resolve/abc/m.gguf"));
    // The scheme is compared without regard to case.
    EXPECT_TRUE(download_url_allowed("HTTPS://example.org/m.gguf"));
    EXPECT_TRUE(download_url_allowed("http://127.0.0.1:8080/m.gguf"));
    EXPECT_FALSE(download_url_allowed("http://localhost:8080/m.gguf"));
    EXPECT_FALSE(download_url_allowed("http://127.0.0.2/m.gguf"));
    EXPECT_FALSE(download_url_allowed("http://example.org/m.gguf"));
    EXPECT_FALSE(download_url_allowed("ftp://example.org/m.gguf"));
    EXPECT_FALSE(download_url_allowed("not a url"));
    EXPECT_FALSE(download_url_allowed(""));
}

TEST(HashFile, MatchesKnownDigests) {
    test::TempDir dir;
    test::write_file(dir / "empty", "");
    test::write_file(dir / "abc", "abc");
    // At 3,145,735 bytes the file fills three blocks and leaves 7 bytes for a fourth, shorter
    // read.
    std::string big(3 * 1024 * 1024 + 7, 'a');  // crosses the 1 MiB blocks
    test::write_file(dir / "big", big);
    // These are the well-known SHA-256 digests of empty input and of "abc". For the big file only
    // the length is checked: 32 bytes make 64 hex digits.
    EXPECT_EQ(hash_file_blocking(dir / "empty").value(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash_file_blocking(dir / "abc").value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash_file_blocking(dir / "big").value().size(), 64u);
    // A file that cannot be opened gives an error, not the digest of empty input.
    EXPECT_FALSE(hash_file_blocking(dir / "missing"));
}

TEST(PartialFiles, SitBesideTheModelAndGoTogether) {
    test::TempDir dir;
    ModelConfig m = model_config_from_catalogue(kSmallModel);
    // A fixed name makes the expected paths independent of the catalogue entry.
    m.file_name = "x.gguf";
    const auto part = partial_file_path(m, dir.path());
    EXPECT_EQ(part, dir / "x.gguf.part");
    // The marker's name is the partial file's whole name with ".ok" added, so the path of the
    // partial file is enough to find both.
    EXPECT_EQ(marker_path(part), dir / "x.gguf.part.ok");
    EXPECT_EQ(partial_download_size(m, dir.path()), 0u);
    // The file holds five bytes and the marker says 5, so the two agree on the size reported.
    test::write_file(part, "12345");
    test::write_file(marker_path(part), "5");
    EXPECT_EQ(partial_download_size(m, dir.path()), 5u);
    // Only the partial file's path is passed, yet its marker must go as well; left behind, it
    // would describe bytes that no longer exist.
    discard_partial_download(part);
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_FALSE(std::filesystem::exists(marker_path(part)));
    discard_partial_download(part);  // nothing left: no error
}

}  // namespace
}  // namespace norvik
