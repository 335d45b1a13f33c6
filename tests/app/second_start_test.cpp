// What a start that found another copy on its data folder tells the user
// when it ends: the name another computer wrote into the shared folder is
// shown, never obeyed by the terminal or the box, with the file to remove
// if that computer is gone; a busy copy is not sent to the system monitor.
#include <gtest/gtest.h>

#include "app/second_start.h"
#include "core/language.h"

namespace norvik::app {
namespace {

platform::InstanceClaim handed_over(std::string note = {}, bool busy = false) {
    platform::InstanceClaim claim;
    claim.handed_over = true;
    claim.note = std::move(note);
    claim.first_busy = busy;
    return claim;
}

TEST(SecondStart, TellsWhyTheRunningCopyWasNotReached) {
    const Language saved = ui_language();
    set_ui_language(Language::en);
    struct Case {
        const char* name;
        platform::InstanceClaim claim;
        std::optional<std::string> text;
    };
    auto on_host = [](std::string host, std::string file) {
        auto claim = handed_over();
        claim.open_on_host = std::move(host);
        claim.host_lock_file = std::move(file);
        return claim;
    };
    const std::string elsewhere = "it's already open on the computer ";
    const std::string remove = " with the same data folder: close it there, then start it here. If that computer is "
                               "gone for good, remove the file ";
    const Case cases[] = {
        {"heard", handed_over(), std::nullopt},
        {"another computer", on_host("studio-pc", "/home/u/dati/norvik.lock.proprietario"),
         elsewhere + "studio-pc" + remove + "/home/u/dati/norvik.lock.proprietario and start Norvik again."},
        {"a name that colours the terminal", on_host("pc\x1B[31mrosso", "/d/norvik.lock.proprietario"),
         elsewhere + "pc\\x1B[31mrosso" + remove + "/d/norvik.lock.proprietario and start Norvik again."},
        {"a name that is not UTF-8", on_host("pc-\xFF\xFE", "/d\x01/norvik.lock.proprietario"),
         elsewhere + "pc-\\xFF\\xFE" + remove + "/d\\x01/norvik.lock.proprietario and start Norvik again."},
        {"busy", handed_over("it's busy with other starts", true), "a copy is already open but it's busy with other starts: start Norvik again in a moment."},
        {"unreached", handed_over("it doesn't answer new starts"),
         "a copy is already open but I can't reach it (it doesn't answer new starts). If you can't see it, end it in "
         "the system monitor and start Norvik again."},
    };
    for (const auto& c : cases) EXPECT_EQ(unreached_copy_text(c.claim), c.text) << c.name;
    set_ui_language(Language::it);
    EXPECT_EQ(unreached_copy_text(on_host("pc\x07", "/d/f")),
              "è già aperta sul computer pc\\x07 con la stessa cartella dei dati: chiudila lì, poi riaprila qui. Se "
              "quel computer non c'è più, togli il file /d/f e riapri Norvik.");
    set_ui_language(saved);
}

}  // namespace
}  // namespace norvik::app
