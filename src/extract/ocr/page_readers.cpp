/*
 * Spreads page images over several threads and puts their results back in order. hand_over gives
 * each page the next slot in results_ and queues its image; read_pages takes it, reads it without
 * the lock and settles the slot. One mutex guards the shared state, and one condition variable
 * serves the waits for room, for work and for the end, hence notify_all throughout.
 */
#include "extract/ocr/page_readers.h"

namespace norvik::extract {

PageReaders::PageReaders(OcrEngine& engine, std::expected<std::string, OcrError> tag, std::uint32_t threads,
                         Clock::time_point last_start, PageTaker take)
    : engine_(engine),
      tag_(std::move(tag)),
      last_start_(last_start),
      take_(std::move(take)),
      threads_("norvik-ocr", kOcrThreadStack) {
    if (!tag_) return;
    for (std::uint32_t t = 0; t < threads; ++t) {
        const auto started = threads_.start([this] {
            OcrPageReader reader{engine_, *tag_};
            read_pages(reader);
        });
        if (!started) {
            // Written without the lock, which works because no thread is running in this case.
            if (threads_.size() == 0) no_thread_ = OcrError::failed("thread OCR: " + started.error().message());
            break;  // fewer pages at once
        }
    }
}

PageReaders::~PageReaders() {
    {
        std::unique_lock lock(mutex_);
        stop(lock);
    }
    // Joined after the lock is released: a thread still reading needs the mutex to settle its
    // page.
    threads_.join();
}

void PageReaders::stop(std::unique_lock<std::mutex>&) {
    stopped_ = true;
    waiting_.clear();
    changed_.notify_all();
}

bool PageReaders::hand_over(std::expected<OcrImage, OcrError> page) {
    std::unique_lock lock(mutex_);
    if (stopped_) return false;
    const auto index = static_cast<std::uint32_t>(results_.size());
    results_.emplace_back();
    const std::optional<OcrError> fault = !page ? std::optional(page.error())
                                          : !tag_ ? std::optional(tag_.error())
                                                  : no_thread_;
    // Such a page needs no reader, but its result still waits in its slot until the earlier pages
    // are passed on.
    if (fault) {
        settle(lock, index, PageReading{true, std::unexpected(*fault)});
        return !stopped_;
    }
    changed_.wait(lock, [&] { return waiting_.empty() || stopped_; });
    if (stopped_) return false;
    waiting_.emplace_back(index, std::move(*page));
    changed_.notify_all();
    return true;
}

void PageReaders::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || taken_ == results_.size(); });
    stop(lock);
}

void PageReaders::settle(std::unique_lock<std::mutex>& lock, std::uint32_t index, PageReading reading) {
    results_[index] = std::move(reading);
    // If page index 1 finishes first, slot 0 is empty and nothing is passed on; when index 0
    // arrives, both go out as numbers 1 and 2. After a stop, late results are stored but not
    // passed on.
    while (!stopped_ && taken_ < results_.size() && results_[taken_]) {
        PageReading page = std::move(*results_[taken_]);
        results_[taken_].reset();
        ++taken_;
        if (!take_(taken_, std::move(page))) stop(lock);
    }
    changed_.notify_all();
}

void PageReaders::read_pages(OcrPageReader& reader) {
    for (;;) {
        std::pair<std::uint32_t, OcrImage> page;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !waiting_.empty() || stopped_; });
            if (stopped_) return;
            page = std::move(waiting_.front());
            waiting_.pop_front();
            changed_.notify_all();  // room for the next page
        }
        PageReading reading;
        // Index 0 is read however late it is.
        if (page.first >= 1 && Clock::now() >= last_start_) reading.started = false;
        else reading.text = ocr_read_page(reader, page.second);
        std::unique_lock lock(mutex_);
        settle(lock, page.first, std::move(reading));
    }
}

}  // namespace norvik::extract
