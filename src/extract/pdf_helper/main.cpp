// norvik-pdf: the program's PDF helper. It reads requests from the channel on its
// standard input and answers each one, until the program closes the channel or
// leaves it idle for five minutes. The program ends it outright when a document
// outlasts its time.
#include <chrono>
#include <new>
#include <optional>

#include "extract/pdf_helper/pdf_pages.h"
#include "extract/pdf_protocol.h"
#include "platform/helper_channel.h"
#include "platform/memory_limit.h"

namespace {

using namespace norvik;
using Clock = std::chrono::steady_clock;

// Idle this long, the helper ends: the program starts a new one when it needs one.
constexpr auto kIdleLife = std::chrono::minutes(5);
// A reply the program does not take within this time finds nobody listening.
constexpr auto kReplyWait = std::chrono::minutes(1);

// The reply to one request: empty for a request answered by none, nothing for
// a request that lacks its document.
std::optional<std::string> answer(const extract::PdfRequest& request, platform::ChannelMessage& message,
                                  extract::PdfPageRenderer& renderer) {
    switch (request.kind) {
    case extract::PdfRequestKind::text:
        if (!message.file) return std::nullopt;
        return extract::encode_pdf_reply(extract::read_pdf_text(*message.file, request.max_chars, request.max_pages));
    case extract::PdfRequestKind::open:
        if (!message.file) return std::nullopt;
        return extract::encode_pdf_reply(renderer.open(std::move(*message.file)));
    case extract::PdfRequestKind::render: return extract::encode_pdf_reply(renderer.render(request.page));
    case extract::PdfRequestKind::close: renderer.close(); return std::string();
    }
    return std::nullopt;
}

// The answer for a document that needed more memory than the helper may take:
// unreadable, as the program says of any damaged file.
std::string out_of_memory_reply(extract::PdfRequestKind kind) {
    using extract::PdfOutcome;
    switch (kind) {
    case extract::PdfRequestKind::text: return extract::encode_pdf_reply(extract::PdfTextReply{PdfOutcome::unreadable});
    case extract::PdfRequestKind::open: return extract::encode_pdf_reply(extract::PdfOpenReply{PdfOutcome::unreadable});
    default: return extract::encode_pdf_reply(extract::PdfRenderReply{PdfOutcome::failed, "memoria esaurita", {}});
    }
}

}  // namespace

int main() {
    // Past the bound an allocation fails: Poppler's own allocator then ends
    // the helper, one of C++ throws and is answered below. Either way the
    // program reads the document as unreadable.
    (void)platform::limit_own_memory(extract::kPdfHelperMemory);
    platform::MessageChannel channel = platform::channel_to_parent();
    extract::PdfPageRenderer renderer;
    for (;;) {
        auto message = channel.receive(extract::kPdfRequestLimit, Clock::now() + kIdleLife);
        if (!message) return 0;
        const auto request = extract::decode_pdf_request(message->bytes);
        if (!request) return 2;
        std::optional<std::string> reply;
        try {
            reply = answer(*request, *message, renderer);
        } catch (const std::bad_alloc&) {
            // Whatever the document left behind goes with the helper.
            (void)channel.send(out_of_memory_reply(request->kind), nullptr, Clock::now() + kReplyWait);
            return 3;
        }
        if (!reply) return 2;
        if (reply->empty()) continue;
        if (!channel.send(*reply, nullptr, Clock::now() + kReplyWait)) return 0;
    }
}
