#pragma once
// Rendered pages read on several "norvik-ocr" threads at once; what each page
// gave is passed on in page order, whatever order the pages finish in, so the
// text is the same as page after page.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "extract/ocr/ocr.h"
#include "platform/named_thread.h"

namespace norvik::extract {

// What became of one page.
struct PageReading {
    bool started = true;  // false: the time was up before a reader took it
    std::expected<std::string, OcrError> text = std::string();
};

class PageReaders {
public:
    using Clock = std::chrono::steady_clock;
    // Takes page `number` (from 1) in page order; false when the text needs no
    // more pages. Called with the readers' lock held, so it must not wait.
    using PageTaker = std::function<bool(std::uint32_t number, PageReading page)>;

    // `threads` readers in the language of `tag` (none when there is no tag: every
    // page then fails with its error). Pages after the first are no longer
    // started from `last_start` on.
    PageReaders(OcrEngine& engine, std::expected<std::string, OcrError> tag, std::uint32_t threads,
                Clock::time_point last_start, PageTaker take);
    // Pages not yet started are dropped; the pages being read are finished first.
    ~PageReaders();
    PageReaders(const PageReaders&) = delete;
    PageReaders& operator=(const PageReaders&) = delete;

    // The next page, in page order from the first; a page that could not be
    // rendered is its own result. Waits while a rendered page is already waiting
    // for a reader: at most one image more than there are readers is held.
    // False once the text needs no more pages.
    bool hand_over(std::expected<OcrImage, OcrError> page);
    // Waits until every page handed over was taken or the text needed no more.
    void finish();

private:
    void read_pages(OcrPageReader& reader);
    // Stores what page `index` gave and passes on the pages now in order.
    void settle(std::unique_lock<std::mutex>& lock, std::uint32_t index, PageReading reading);
    void stop(std::unique_lock<std::mutex>& lock);

    OcrEngine& engine_;
    std::expected<std::string, OcrError> tag_;
    Clock::time_point last_start_;
    PageTaker take_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::uint32_t, OcrImage>> waiting_;
    std::vector<std::optional<PageReading>> results_;  // by page, until passed on
    std::uint32_t taken_ = 0;                           // pages passed on
    bool stopped_ = false;                              // no page is started any more
    std::optional<OcrError> no_thread_;                 // why not one reader could be started
    platform::NamedThreadGroup threads_;                // last: joined before the rest goes
};

}  // namespace norvik::extract
