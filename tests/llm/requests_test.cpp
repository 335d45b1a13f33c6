// Request bodies, the reading of streamed answers, and the error texts.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/text_util.h"
#include "llm/llm_error.h"
#include "llm/requests.h"
#include "llm/sse.h"

namespace norvik {
namespace {

// One reader takes the stream in two pieces, so whatever the first call leaves unfinished must be
// carried into the second. A cut of 0 or of the whole size makes one piece empty, which the reader
// must accept. The cut may not exceed the size, or substr throws.
std::vector<std::string> payloads_of(const std::string& stream, std::size_t cut) {
    SseReader reader;
    auto first = reader.feed(std::string_view(stream).substr(0, cut));
    auto rest = reader.feed(std::string_view(stream).substr(cut));
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

TEST(SseReader, GivesTheSamePayloadsWhereverTheChunksSplit) {
    // Line ends are mixed, and the event, comment, id and empty lines must give no payload. The
    // data lines differ in the blanks after the colon: one space, none, or a tab and two spaces.
    // The last line has no line feed, so it is still unfinished and is missing from the expected
    // list.
    const std::string stream =
        "event: message\r\n"
        ": a comment\n"
        "\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"caff\xC3\xA8\"}}]}\r\n"
        "id: 7\n"
        "data:{\"choices\":[{\"delta\":{\"content\":\" \xF0\x9F\x98\x80\"}}]}\n"
        "data:\t  [DONE]\r\n"
        "data: tail without line feed";
    const std::vector<std::string> expected = {
        "{\"choices\":[{\"delta\":{\"content\":\"caff\xC3\xA8\"}}]}",
        "{\"choices\":[{\"delta\":{\"content\":\" \xF0\x9F\x98\x80\"}}]}",
        "[DONE]",
    };
    // The bound is inclusive, so both empty pieces are tried too. In between, the cut falls inside
    // "data:", between \r and \n, and inside the two bytes of è and the four of the emoji.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        EXPECT_EQ(payloads_of(stream, cut), expected) << "split at byte " << cut;
    }
}

TEST(SseReader, ReplacesInvalidBytesAndIgnoresShortLines) {
    SseReader reader;
    // A field name without its colon gives nothing, a colon with nothing after it gives one empty
    // payload, and the name must be in lower case. The same reader takes all four lines, so none
    // may leave anything behind for the next.
    EXPECT_EQ(reader.feed("data\n"), std::vector<std::string>{});
    EXPECT_EQ(reader.feed("data:\n"), std::vector<std::string>{""});
    EXPECT_EQ(reader.feed("DATA: x\n"), std::vector<std::string>{});
    // The literal is split because b is a hex digit and would be read as part of the \xFF escape.
    // The invalid byte becomes the three bytes of U+FFFD, and its neighbours stay.
    EXPECT_EQ(reader.feed("data: a\xFF" "b\n"), std::vector<std::string>{"a\xEF\xBF\xBD" "b"});
}

// Each byte is looked at a bounded number of times: a line that arrives in
// millions of pieces is not searched again from its start for every piece
// (which takes this test far beyond its time limit).
TEST(SseReader, ALongLineInSmallPiecesIsReadOnce) {
    SseReader reader;
    const std::string piece(16, 'x');
    // That makes 2,097,152 pieces of 16 bytes.
    constexpr std::size_t kPieces = (32u << 20) / 16;  // 32 MiB
    std::size_t payloads = 0;
    EXPECT_TRUE(reader.feed("data: ").empty());
    for (std::size_t i = 0; i < kPieces; ++i) payloads += reader.feed(piece).size();
    EXPECT_EQ(payloads, 0u);
    // The first line feed ends the long line and the second ends a new one, so a single call
    // returns two payloads.
    const auto done = reader.feed("\ndata: [DONE]\n");
    ASSERT_EQ(done.size(), 2u);
    // The long payload is 33,554,432 bytes: neither the "data: " in front nor the line feed
    // counts.
    EXPECT_EQ(done[0].size(), kPieces * piece.size());
    EXPECT_EQ(done[1], "[DONE]");
}

// An event that is not JSON is named in the error, which must stay valid
// UTF-8 however the bytes of the line were broken.
TEST(StreamPayload, TheErrorOfABrokenLineIsValidText) {
    // The lines fail in different ways: a byte that UTF-8 never uses, a character where JSON wants
    // a value, a sequence cut after two of its three bytes, and valid text that is not JSON. The
    // last two follow JSON's grammar, but 1e400 is too large for a double and the other nests too
    // deep; both must still end in the same error text.
    const std::string lines[] = {
        "data: tr\xFF\n",
        "data: {\"choices\": tr\xC3\xA8}\n",
        "data: {\"error\": \xE2\x82\n",
        "data: \xF0\x9F\x98\x80\n",
        "data: {\"choices\":[{\"delta\":{\"content\":1e400}}]}\n",
        // An error whose text would be printed by going down 100000 levels.
        "data: {\"error\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}\n",
    };
    for (const auto& line : lines) {
        SseReader reader;
        const auto payloads = reader.feed(line);
        ASSERT_EQ(payloads.size(), 1u);
        const StreamEvent event = interpret_stream_payload(payloads[0]);
        EXPECT_EQ(event.kind, StreamEvent::Kind::Error) << line;
        EXPECT_TRUE(event.text.starts_with("evento di streaming non JSON: ")) << event.text;
        EXPECT_TRUE(is_valid_utf8(event.text)) << event.text;
    }
    // This call goes past SseReader, which would already have replaced the broken byte.
    // interpret_stream_payload must therefore make its error text valid by itself.
    EXPECT_TRUE(is_valid_utf8(interpret_stream_payload("t\xC3").text)) << "also when given raw bytes";
}

TEST(StreamPayload, TellsDoneTextErrorsAndCuts) {
    EXPECT_EQ(interpret_stream_payload("[DONE]").kind, StreamEvent::Kind::Done);
    // The end mark is compared exactly. With a trailing space it is taken for JSON, which it is
    // not, so it ends as an error and not as Done.
    const auto spaced = interpret_stream_payload("[DONE] ");
    EXPECT_EQ(spaced.kind, StreamEvent::Kind::Error);
    EXPECT_TRUE(spaced.text.starts_with("evento di streaming non JSON: ")) << spaced.text;

    const auto piece = interpret_stream_payload(R"({"choices":[{"delta":{"content":"ciao"},"finish_reason":null}]})");
    EXPECT_EQ(piece.kind, StreamEvent::Kind::Piece);
    EXPECT_EQ(piece.text, "ciao");
    EXPECT_FALSE(piece.cut_by_length);

    // An event that brings no text is still a Piece. The reason "length" is passed on through
    // cut_by_length, which a null reason leaves false.
    const auto cut = interpret_stream_payload(R"({"choices":[{"delta":{},"finish_reason":"length"}]})");
    EXPECT_EQ(cut.kind, StreamEvent::Kind::Piece);
    EXPECT_TRUE(cut.text.empty());
    EXPECT_TRUE(cut.cut_by_length);

    const auto error = interpret_stream_payload(R"({"error":{"code":500,"message":"boom"}})");
    EXPECT_EQ(error.kind, StreamEvent::Kind::Error);
    EXPECT_EQ(error.text, R"(errore del modello: {"code":500,"message":"boom"})");

    // An empty list of choices and a null content both read as empty text.
    EXPECT_EQ(interpret_stream_payload(R"({"choices":[]})").text, "");
    EXPECT_EQ(interpret_stream_payload(R"({"choices":[{"delta":{"content":null}}]})").text, "");
}

// The limit counts characters, not bytes: of 400 two-byte characters 300 stay, which is 600 bytes.
// A cut at 300 bytes would keep only 150 of them.
TEST(StatusError, KeepsTheFirst300Characters) {
    std::string body;
    for (int i = 0; i < 400; ++i) body += "\xC3\xA8";  // è, two bytes each
    const std::string text = http_status_error(503, body);
    std::string expected = "503 Service Unavailable: ";
    for (int i = 0; i < 300; ++i) expected += "\xC3\xA8";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(http_status_error(401, "{}"), "401 Unauthorized: {}");
    // A code without a known name gets a placeholder, and an empty body still leaves the colon and
    // space.
    EXPECT_EQ(http_status_error(599, ""), "599 <unknown status code>: ");
}

TEST(RequestBodies, AreWrittenWithSortedKeys) {
    // nlohmann reads a braced list of pairs that start with a string as an object, so json::array
    // makes it plain that the outer level is a list with one message.
    const nlohmann::json messages = nlohmann::json::array({{{"role", "user"}, {"content", "ciao"}}});
    // nlohmann::json keeps object keys sorted, so "content" comes out before "role" although it
    // was given after it, and the whole body can be compared as text. 0.5 is exact in a float and
    // prints without extra digits.
    EXPECT_EQ(chat_request_body(messages, 220, 0.5f).dump(),
              R"({"cache_prompt":true,"max_tokens":220,"messages":[{"content":"ciao","role":"user"}],"stream":true,"temperature":0.5})");
    // 0.1f widened to double is about 0.100000001, not 0.1, so the expected value takes the same
    // conversion.
    EXPECT_EQ(chat_request_body(messages, 1, 0.1f)["temperature"].get<double>(), static_cast<double>(0.1f));
    // JSON has no way to write NaN or infinity, so such a temperature becomes null.
    EXPECT_TRUE(chat_request_body(messages, 1, std::numeric_limits<float>::quiet_NaN())["temperature"].is_null());
    EXPECT_TRUE(chat_request_body(messages, 1, std::numeric_limits<float>::infinity())["temperature"].is_null());

    const nlohmann::json schema = {{"type", "object"}};
    // Unlike the chat body, this one does not stream, has a fixed temperature of 0.0, and carries
    // the schema and its name in response_format.
    EXPECT_EQ(schema_request_body({{"role", "system"}, {"content", "s"}}, {{"role", "user"}, {"content", "u"}},
                                  "router", schema, 64)
                  .dump(),
              R"({"cache_prompt":true,"max_tokens":64,"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],"response_format":{"json_schema":{"name":"router","schema":{"type":"object"},"strict":true},"type":"json_schema"},"stream":false,"temperature":0.0})");
}

TEST(LlmErrorText, PrefixesTheKind) {
    EXPECT_EQ(LlmError::model_missing().display(), "modello mancante");
    EXPECT_EQ(LlmError::start("x").display(), "llama-server non parte: x");
    EXPECT_EQ(LlmError::http("x").display(), "errore HTTP: x");
    EXPECT_EQ(LlmError::timeout("x").display(), "nessuna risposta in tempo: x");
    EXPECT_EQ(LlmError::json("x").display(), "JSON non valido: x");
    // The expected text is asked from the standard library, since the wording for ENOSPC belongs
    // to the system.
    EXPECT_EQ(LlmError::io_error(IoError::from_errno(ENOSPC)).display(),
              "errore di I/O: " + std::generic_category().message(ENOSPC));
}

}  // namespace
}  // namespace norvik
