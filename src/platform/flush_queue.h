#pragma once
// Flushing many new files to the disk at once. Each file still gets a flush
// of its own (its data and size are on the disk when its flush is reported
// done), but the flushes are handed to the kernel together, so the file
// system commits them in a few groups instead of one after another: two
// hundred small copies cost a handful of disk commits, not two hundred.
// Where the kernel cannot take flushes asynchronously, each one is made at
// once, as a plain flush, when it is started.
// Blocking; one thread uses a queue.
#include <cstddef>
#include <expected>
#include <system_error>
#include <vector>

#include "platform/file_placing.h"

namespace norvik::platform {

class FlushQueue {
public:
    // A file whose flush ended: `result` says whether its data reached the disk.
    struct Flushed {
        std::size_t tag = 0;
        NewFile file;
        std::expected<void, std::error_code> result;
    };

    // At most `depth` flushes in flight; their files stay open until reported.
    explicit FlushQueue(std::size_t depth = 64);
    // Waits for the flushes in flight; their files are closed unreported.
    ~FlushQueue();
    FlushQueue(const FlushQueue&) = delete;
    FlushQueue& operator=(const FlushQueue&) = delete;

    // Starts the flush of `file`, written in full. When `depth` flushes are
    // in flight it first waits for some to end. Returns the flushes that ended.
    std::vector<Flushed> start(std::size_t tag, NewFile file);
    // The flushes that ended by now, without waiting.
    std::vector<Flushed> ended();
    // Waits for every flush in flight and returns them.
    std::vector<Flushed> drain();

private:
    struct InFlight;
    std::vector<Flushed> collect(std::size_t at_least);
    void give_up_context(std::vector<Flushed>& out);

    unsigned long context_ = 0;  // the kernel's asynchronous context; 0 when there is none
    std::size_t depth_;
    std::vector<InFlight*> in_flight_;
};

}  // namespace norvik::platform
