// The program's own folders: made whatever stands at their names, which is
// set aside beside them, never followed nor deleted.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "core/language.h"
#include "platform/own_folder.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;

// Each case notes the type of what stands at the name, asks for the folder, then looks for that
// same thing under the set-aside name. A folder, or a link to one, is accepted as it is, with no
// log line.
TEST(OwnFolder, WhateverIsNoFolderAtTheNameIsSetAsideAndTheFolderMade) {
    test::TempDir dir("norvik-own-folder");
    test::write_file(dir / "elsewhere", "not ours");
    fs::create_directory(dir / "moved-folder");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> place;  // what stands at the name first
        const char* what;                            // in the log; nullptr: nothing set aside
    };
    int socket_fd = -1;
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, nullptr},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, nullptr},
        // The user may have moved the folder to another disk.
        {"link-to-folder", [&](const fs::path& p) { fs::create_symlink(dir / "moved-folder", p); }, nullptr},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "una FIFO"},
        {"file", [](const fs::path& p) { test::write_file(p, "someone's"); }, "un file"},
        {"socket",
         [&](const fs::path& p) {
             // The socket is bound but never listens: bind alone creates the entry on disk, and
             // its type is what matters here.
             socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
             ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
         },
         "un socket"},
        {"link-to-file", [&](const fs::path& p) { fs::create_symlink(dir / "elsewhere", p); },
         "un collegamento simbolico"},
        {"dangling-link", [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); },
         "un collegamento simbolico"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the check for an empty log does not see warnings from
        // earlier cases.
        test::LogCapture logs({"norvik_lib"});
        const fs::path folder = dir / c.name;
        c.place(folder);
        // Taken without following links and before the call, so a link must turn up aside as a
        // link and not as a copy of its target.
        const auto before = fs::symlink_status(folder).type();
        auto made = make_own_folder(folder);
        ASSERT_TRUE(made) << made.error();
        // This check follows links, which lets "link-to-folder" pass. The cases that set something
        // aside are checked again below without following.
        EXPECT_TRUE(fs::is_directory(folder));
        // For "fifo" this is "fifo.messo-da-parte-1". The number is 1 in each case because the
        // names differ and none was set aside before.
        const fs::path aside = dir / (std::string(c.name) + ".messo-da-parte-1");
        if (!c.what) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
            EXPECT_EQ(logs.text(), "");
            continue;
        }
        EXPECT_EQ(fs::symlink_status(aside).type(), before) << "not what stood there";
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
        EXPECT_TRUE(logs.contains("[warning][norvik_lib] " + folder.string() + " non era una cartella (" + c.what +
                                  "): messo da parte in " + aside.string()))
            << logs.text();
    }
    if (socket_fd >= 0) ::close(socket_fd);
    // What was set aside keeps its content: it was moved, not emptied or made anew.
    EXPECT_EQ(test::read_file(dir / "file.messo-da-parte-1"), "someone's");
    EXPECT_EQ(test::read_file(dir / "elsewhere"), "not ours");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere")));
    // The user's link itself must survive, not be swapped for a real folder at that name.
    EXPECT_TRUE(fs::is_symlink(dir / "link-to-folder"));
}

// The file in the way stands at the upper of the two levels, so it has to be moved before "cache"
// can be made beneath it. Number 1 is already taken, so it must go to number 2 and not overwrite
// the earlier one.
TEST(OwnFolder, EachLevelOfTheProgramsOwnIsMadeAndAnEarlierSetAsideIsKept) {
    test::TempDir dir("norvik-own-folder");
    const fs::path base = dir / "user-cache";
    fs::create_directory(base);
    test::write_file(base / "com.quarnet.norvik", "1");
    test::write_file(base / "com.quarnet.norvik.messo-da-parte-1", "earlier");
    // The 2 counts levels from the end of the path: the last two are the program's own and may be
    // set aside, while "user-cache" above them may not.
    ASSERT_TRUE(make_own_folder(base / "com.quarnet.norvik" / "cache", 2));
    EXPECT_TRUE(fs::is_directory(base / "com.quarnet.norvik" / "cache"));
    EXPECT_EQ(test::read_file(base / "com.quarnet.norvik.messo-da-parte-1"), "earlier");
    EXPECT_EQ(test::read_file(base / "com.quarnet.norvik.messo-da-parte-2"), "1");
}

// Above the program's own folders everything is the user's: nothing is
// moved there, and the failure says why in the user's language.
TEST(OwnFolder, AFolderOfTheUsersAboveIsLeftAndTheErrorIsInTheUsersLanguage) {
    test::TempDir dir("norvik-own-folder");
    // The FIFO stands at the third level from the end, just above the two that the call may touch.
    ASSERT_EQ(::mkfifo((dir / "user-cache").c_str(), 0600), 0);
    // The same failing call runs once per language. The second round gives the same kind of error
    // because the first left the FIFO where it was.
    for (const auto& [language, reason] : {std::pair{Language::it, "una parte del percorso non è una cartella"},
                                           std::pair{Language::en, "part of the path is not a folder"}}) {
        LanguageOverride in(language);
        auto made = make_own_folder(dir / "user-cache" / "com.quarnet.norvik" / "cache", 2);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), reason);
    }
    EXPECT_EQ(fs::symlink_status(dir / "user-cache").type(), fs::file_type::fifo);
    // The FIFO must be neither moved nor replaced, so no set-aside name may appear beside it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "user-cache.messo-da-parte-1")));
}

}  // namespace
}  // namespace norvik::platform
