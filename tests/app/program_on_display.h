#pragma once
// The real program on the test display: installed in a folder of its own,
// on a private session bus whose tray menu the test reads and clicks there as
// a tray host would, and its windows as the display shows them.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "support/bus_socket.h"
#include "support/child_process.h"

// Xlib's macros (None, Status...) come last.
#include <X11/Xlib.h>

namespace norvik::test {

// The program in a folder of its own, with what ships beside it and a
// llama-server that runs on one thread: its spinning thread pool crawls on
// a machine busy with other work, and the tiny model gains nothing from more.
inline std::filesystem::path install_program(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    const fs::path built = program().parent_path();
    // Linked where it can be: the program is large, and a link runs as
    // itself from its own folder just the same.
    for (const char* name : {"norvik", "norvik-pdf", "norvik-keys"}) {
        std::error_code ec;
        fs::create_hard_link(built / name, dir / name, ec);
        if (ec) fs::copy_file(built / name, dir / name);
    }
    fs::copy(built / "skin", dir / "skin", fs::copy_options::recursive);
    const fs::path server = required_path("NORVIK_SOURCE_DIR") / "binaries/llama-server";
    write_file(dir / "llama-server", "#!/bin/sh\nexec '" + server.string() + "' \"$@\" -t 1 -tb 1\n");
    fs::permissions(dir / "llama-server", fs::perms::owner_all);
    return dir / "norvik";
}

// A call on a private session bus through gdbus.
inline std::string bus_call(const std::filesystem::path& bus, const std::string& dest, const std::string& path,
                            const std::string& method, const std::string& args = "") {
    return command_output("gdbus call --address unix:path=" + bus.string() + " --timeout 5 --dest " + dest +
                          " --object-path " + path + " --method " + method + (args.empty() ? "" : " -- " + args) +
                          " 2>/dev/null");
}

inline constexpr const char* kTrayMenuPath = "/org/ayatana/NotificationItem/norvik/Menu";

// The bus name under which process `pid` exports the tray menu, once it does.
inline std::string tray_owner(const std::filesystem::path& bus, int pid) {
    const std::string names =
        bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames");
    for (std::size_t at = names.find("':"); at != std::string::npos; at = names.find("':", at + 1)) {
        const std::string name = names.substr(at + 1, names.find('\'', at + 1) - at - 1);
        const std::string owner = bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.GetConnectionUnixProcessID", "'" + name + "'");
        if (owner.find("uint32 " + std::to_string(pid) + ",") == std::string::npos) continue;
        if (bus_call(bus, name, kTrayMenuPath, "com.canonical.dbusmenu.GetLayout", "0 -1 '@as []'").find("Esci") !=
            std::string::npos) {
            return name;
        }
    }
    return {};
}

// The dbusmenu id of the item labelled `label` in a GetLayout answer.
inline std::string item_id(const std::string& layout, const std::string& label) {
    const auto at = layout.rfind("<(", layout.find("'label': <'" + label + "'>"));
    return layout.substr(at + 2, layout.find(',', at) - at - 2);
}

// A portable run of the program on a private session bus, whose tray menu
// is exported there under `owner` once `start` has returned.
struct RunOnBus {
    // A portable run from `folder`/usb, or with `installed` the program as
    // installed, its data under `folder`/home.
    void start(const std::filesystem::path& folder, const std::string& display,
               const std::map<std::string, std::optional<std::string>>& extra = {}, bool installed = false) {
        bus = folder / "bus";
        daemon = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus.string()});
        ASSERT_TRUE(wait_until([&] { return bus_listening(bus); }, std::chrono::seconds(60))) << daemon->stderr_text();
        exe = installed ? ::norvik::test::program() : portable_copy(folder / "usb");
        log = installed ? folder / "home/.local/share/com.quarnet.norvik/logs/norvik.log"
                        : folder / "usb/data/logs/norvik.log";
        env = fresh_user(folder / "home", "it_IT.UTF-8", display);
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus.string();
        for (const auto& [k, v] : extra) env[k] = v;
        program = std::make_unique<ChildProcess>(std::vector<std::string>{exe.string()}, env);
        ASSERT_TRUE(wait_until([&] { return !(owner = tray_owner(bus, program->pid())).empty(); }, kStartLimit))
            << program->stderr_text();
    }
    std::string layout() const {
        return bus_call(bus, owner, kTrayMenuPath, "com.canonical.dbusmenu.GetLayout", "0 -1 '@as []'");
    }
    void click(const std::string& id) const {
        bus_call(bus, owner, kTrayMenuPath, "com.canonical.dbusmenu.Event", id + " clicked '<0>' 0");
    }
    void click_item(const std::string& label) const { click(item_id(layout(), label)); }
    ~RunOnBus() {
        program.reset();
        if (daemon) {
            daemon->signal(SIGTERM);
            daemon->wait(std::chrono::seconds(60));
        }
    }
    std::filesystem::path bus;
    std::filesystem::path exe;
    std::filesystem::path log;
    std::map<std::string, std::optional<std::string>> env;
    std::unique_ptr<ChildProcess> daemon;
    std::unique_ptr<ChildProcess> program;
    std::string owner;
};

// The shown windows of process `pid` titled exactly "Norvik" (the pet, its
// bubble while it speaks, the chat bar), by their X ids in decimal.
inline std::vector<std::string> visible_norvik_windows(const std::string& display, int pid) {
    const std::string ids = command_output("DISPLAY=" + display + " xdotool search --all --onlyvisible --pid " +
                                           std::to_string(pid) + " --name '^Norvik$'");
    std::vector<std::string> out;
    for (std::size_t start = 0, end; (end = ids.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(ids.substr(start, end - start));
    }
    return out;
}

}  // namespace norvik::test
