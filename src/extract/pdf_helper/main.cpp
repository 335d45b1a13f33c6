// norvik-pdf: the program's PDF helper. It reads requests from the channel on its
// standard input and answers each one, until the program closes the channel or
// leaves it idle for five minutes. The program ends it outright when a document
// outlasts its time.
#include <chrono>

#include "extract/pdf_helper/pdf_pages.h"
#include "extract/pdf_protocol.h"
#include "platform/helper_channel.h"

namespace {

using namespace norvik;
using Clock = std::chrono::steady_clock;

// Idle this long, the helper ends: the program starts a new one when it needs one.
constexpr auto kIdleLife = std::chrono::minutes(5);
// A reply the program does not take within this time finds nobody listening.
constexpr auto kReplyWait = std::chrono::minutes(1);

}  // namespace

int main() {
    platform::MessageChannel channel = platform::channel_to_parent();
    extract::PdfPageRenderer renderer;
    for (;;) {
        auto message = channel.receive(extract::kPdfRequestLimit, Clock::now() + kIdleLife);
        if (!message) return 0;
        const auto request = extract::decode_pdf_request(message->bytes);
        if (!request) return 2;
        std::string reply;
        switch (request->kind) {
        case extract::PdfRequestKind::text:
            if (!message->file) return 2;
            reply = extract::encode_pdf_reply(extract::read_pdf_text(*message->file, request->max_chars, request->max_pages));
            break;
        case extract::PdfRequestKind::open:
            if (!message->file) return 2;
            reply = extract::encode_pdf_reply(renderer.open(std::move(*message->file)));
            break;
        case extract::PdfRequestKind::render: reply = extract::encode_pdf_reply(renderer.render(request->page)); break;
        case extract::PdfRequestKind::close: renderer.close(); continue;
        }
        if (!channel.send(reply, nullptr, Clock::now() + kReplyWait)) return 0;
    }
}
