/*
 * Checks how folder paths are turned into stored text and back. With a portable base, a path
 * inside it is stored relative and flagged, so it can be rebuilt under whichever base applies
 * later; without a base, or outside it, the text is kept as given. The last test covers the short
 * label made from a folder path.
 */
#include <gtest/gtest.h>

#include "store/stored_paths.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;

TEST(StoredPaths, InstalledRunsKeepThePathAsItIs) {
    EXPECT_EQ(to_stored_path(std::nullopt, "/home/ada/Scrivania/Fatture"),
              (StoredPath{"/home/ada/Scrivania/Fatture", false}));
    // The flag has no effect without a base: the relative text comes back unchanged.
    EXPECT_EQ(from_stored_path(std::nullopt, "Riordinati/Fatture", true), fs::path("Riordinati/Fatture"));
}

TEST(StoredPaths, PortablePathsBelowTheBaseAreRelative) {
    const std::optional<fs::path> base = fs::path("/media/ada/STICK/Norvik");
    struct Case {
        const char* path;
        StoredPath stored;
    };
    // Paths are compared folder by folder after resolving dots, so NorvikAltro is not below Norvik
    // although its text starts the same. A path found outside keeps its original spelling, with
    // its .. parts.
    for (const auto& c : std::initializer_list<Case>{
             {"/media/ada/STICK/Norvik/Riordinati/Fatture", {"Riordinati/Fatture", true}},
             {"/media/ada/STICK/Norvik/", {"", true}},
             {"/media/ada/STICK/Norvik", {"", true}},
             {"/media/ada/STICK/Norvik/./a//b/", {"a/b", true}},
             {"/media/ada/STICK/NorvikAltro/a", {"/media/ada/STICK/NorvikAltro/a", false}},
             {"/home/ada/Scrivania", {"/home/ada/Scrivania", false}},
             {"relativo/a", {"relativo/a", false}},
             // Only passes through the base: it is outside it.
             {"/media/ada/STICK/Norvik/../Riordinati", {"/media/ada/STICK/Norvik/../Riordinati", false}},
             {"/media/ada/STICK/Norvik/a/../../x", {"/media/ada/STICK/Norvik/a/../../x", false}},
             // Leaves and comes back: inside.
             {"/media/ada/STICK/Norvik/a/../b", {"b", true}},
         }) {
        EXPECT_EQ(to_stored_path(base, c.path), c.stored) << c.path;
    }
}

TEST(StoredPaths, FlaggedTextsFollowTheCurrentBase) {
    const std::optional<fs::path> other = fs::path("/run/media/ada/CHIAVETTA/Norvik");
    EXPECT_EQ(from_stored_path(other, "Riordinati/Fatture", true),
              fs::path("/run/media/ada/CHIAVETTA/Norvik/Riordinati/Fatture"));
    EXPECT_EQ(from_stored_path(other, "a//b/", true), fs::path("/run/media/ada/CHIAVETTA/Norvik/a/b"));
    // Undoes the empty text that the base itself is stored as.
    EXPECT_EQ(from_stored_path(other, "", true), *other);
    EXPECT_EQ(from_stored_path(other, "/home/x", false), fs::path("/home/x"));
}

TEST(StoredPaths, ShortFolderLabelKeepsTheLastTwoFolders) {
    struct Case {
        const char* folder;
        const char* label;
    };
    // Both separators split the path and empty parts are ignored, so // has no folder to show.
    for (const auto& c : std::initializer_list<Case>{{"C:\\Users\\user\\Desktop\\Fatture", "Desktop/Fatture"},
                                                     {"/home/ada/Scrivania/Fatture/", "Scrivania/Fatture"},
                                                     {"Fatture", "Fatture"},
                                                     {"//", ""},
                                                     {"", ""}}) {
        EXPECT_EQ(short_folder_label(c.folder), c.label) << c.folder;
    }
}

}  // namespace
}  // namespace norvik
