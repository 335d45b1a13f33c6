// The calendar export of reminders whose texts came from pages, the model
// or a damaged archive: whatever they hold, every line of the file ends in
// CR LF, holds no other line break, fits 75 octets and never splits a
// character, and the file's text stays UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "companions/reminders/ics.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "fuzz/fuzz_require.h"

using norvik::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik;
    using namespace std::chrono;
    // Reminders separated by NUL: the first bytes pick the date, time and
    // told level, the rest is the text (as the archive holds it, valid UTF-8).
    std::vector<DueReminder> reminders;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && reminders.size() < 16) {
        const auto end = rest.find('\0');
        std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        DueReminder r;
        r.id = static_cast<std::int64_t>(reminders.size()) + 1;
        const auto byte = [&](std::size_t i) { return i < piece.size() ? static_cast<unsigned char>(piece[i]) : 0u; };
        r.due_date = year_month_day(year(2000 + static_cast<int>(byte(0) % 100)), month(1 + byte(1) % 12),
                                    day(1 + byte(2) % 28));
        if (byte(3) % 2) {
            r.due_time = store_text::TimeOfDay{static_cast<int>(byte(4) % 24), static_cast<int>(byte(5) % 60)};
        }
        r.told = static_cast<std::uint8_t>(byte(6) % 4);
        if (byte(7) % 2) r.folder = utf8_lossy(piece.substr(std::min<std::size_t>(piece.size(), 8), 20));
        r.text = utf8_lossy(piece.substr(std::min<std::size_t>(piece.size(), 8)));
        reminders.push_back(std::move(r));
    }
    for (const Language lang : {Language::it, Language::en}) {
        const std::string ics = companions::write_ics(reminders, sys_seconds(seconds(1'767'225'600)), lang);
        require(is_valid_utf8(ics));
        require(ics.ends_with("\r\n"));
        std::size_t start = 0;
        while (start < ics.size()) {
            const std::size_t end = ics.find("\r\n", start);
            require(end != std::string::npos);
            const std::string_view line(ics.data() + start, end - start);
            require(line.size() <= 75);
            require(line.find_first_of("\r\n") == std::string_view::npos);
            require(is_valid_utf8(line));
            start = end + 2;
        }
    }
    return 0;
}
