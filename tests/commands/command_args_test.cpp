// Decoding of the pages' arguments: one table of cases per kind of argument,
// with the exact texts the page receives.
#include <gtest/gtest.h>

#include "commands/command_args.h"
#include "commands/command_id.h"
#include "core/strict_json.h"
#include "core/unicode_text.h"

namespace norvik::commands {
namespace {
using nlohmann::json;

// Each id must come back from its own name, so two commands sharing a name would fail here for one
// of them. A command added or removed changes the count of 57.
TEST(CommandNames, FiftySevenNamesFoundExactlyAndNothingElse) {
    EXPECT_EQ(kCommandCount, 57u);
    for (CommandId id : all_commands()) {
        const auto name = command_name(id);
        ASSERT_EQ(find_command(name), id) << name;
    }
    // Near misses of real names, by case, by a space before or after, by a letter lacking or added
    // and by the separator. A lookup that trimmed, folded case or accepted a prefix such as
    // `add_not` would find one of them.
    for (std::string_view wrong : {"Add_note", "add_note ", " add_note", "add_not", "add_notes", "", "chat",
                                   "ADD_NOTE", "add-note", "get_ui_languag"}) {
        EXPECT_FALSE(find_command(wrong)) << wrong;
    }
    // runs_here adds 0 or 1 for each command. A sum of 3, together with the three commands named
    // below, leaves no room for a fourth.
    int here = 0;
    for (CommandId id : all_commands()) here += runs_here(id);
    EXPECT_EQ(here, 3);
    EXPECT_TRUE(runs_here(CommandId::get_ui_language));
    EXPECT_TRUE(runs_here(CommandId::bubble_hold));
    EXPECT_TRUE(runs_here(CommandId::pdf_can_pick));
}

// One row of a table: the arguments as JSON text and the whole error expected for them.
struct Case {
    const char* args;
    const char* error;  // nullptr: decodes
};

// Decodes each row as Args and compares the outcome with the row. The type and the command's name
// are given separately and the expected errors quote the name, so a caller must pass the two that
// belong together.
template <class Args>
void check(std::string_view command, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // json::parse throws on malformed text, so a slip in a row's JSON ends the test with an
        // exception and not with a failed comparison.
        const auto r = decode_args<Args>(command, json::parse(c.args));
        if (c.error) {
            // An ASSERT, since the next line may read the error only if there is one. It leaves
            // this function alone: the remaining rows are skipped, while the calling test goes on
            // with its next table.
            ASSERT_FALSE(r) << command << " " << c.args;
            EXPECT_EQ(r.error(), c.error) << c.args;
        } else {
            // The streamed r.error() is evaluated only when the expectation fails, which is just
            // when an error exists.
            EXPECT_TRUE(r) << command << " " << c.args << ": " << r.error();
        }
    }
}

// `time` may be left out or null, while `date` and `text` may not. The last row shows that an
// array counts as arguments without keys: the error names `date`, the first one missing, and not
// the wrong shape.
TEST(ArgumentDecoding, TextAndTextOrNull) {
    check<args::AddReminder>(
        "add_reminder",
        {{R"({"date":"2026-01-01","time":"10:00","text":"x"})", nullptr},
         {R"({"date":"2026-01-01","text":"x"})", nullptr},
         {R"({"date":"2026-01-01","time":null,"text":"x"})", nullptr},
         {R"({"time":"10:00","text":"x"})",
          "invalid args `date` for command `add_reminder`: command add_reminder missing required key date"},
         {R"({"date":5,"text":"x"})",
          "invalid args `date` for command `add_reminder`: invalid type: integer `5`, expected a string"},
         {R"({"date":"d","time":7,"text":"x"})",
          "invalid args `time` for command `add_reminder`: invalid type: integer `7`, expected a string or null"},
         {R"([1,2])",
          "invalid args `date` for command `add_reminder`: command add_reminder missing required key date"}});
    // The table only proves that a missing `time` decodes; this checks that it arrives as an empty
    // optional and not as an empty text.
    const auto r = decode_args<args::AddReminder>("add_reminder", json::parse(R"({"date":"d","text":"t"})"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->time);
}

// Each table tries the edges of its integer type. A whole number out of range is an `invalid
// value`, while a fraction or a text is an `invalid type`, even when the text reads as a number.
TEST(ArgumentDecoding, IntegerRanges) {
    // 4294967295 is the largest u32, 2^32 - 1. One more must be refused: cut to 32 bits it would
    // become 0, which the first row shows to be a valid limit.
    check<args::ListNotes>("list_notes",
                           {{R"({"limit":0})", nullptr},
                            {R"({"limit":4294967295})", nullptr},
                            {R"({"limit":-1})",
                             "invalid args `limit` for command `list_notes`: invalid value: integer `-1`, expected u32"},
                            {R"({"limit":4294967296})",
                             "invalid args `limit` for command `list_notes`: invalid value: integer `4294967296`, "
                             "expected u32"},
                            {R"({"limit":1.5})",
                             "invalid args `limit` for command `list_notes`: invalid type: floating point `1.5`, "
                             "expected u32"},
                            {R"({"limit":"5"})",
                             "invalid args `limit` for command `list_notes`: invalid type: string \"5\", expected u32"}});
    // 9223372036854775807 is the largest i64, 2^63 - 1. The next number still fits the parser's
    // unsigned 64 bits, so the decoder itself has to refuse it, or it would turn negative.
    check<args::UndoLast>("undo_last", {{R"({"operationId":-7})", nullptr},
                                        {R"({"operationId":9223372036854775807})", nullptr},
                                        {R"({"operationId":9223372036854775808})",
                                         "invalid args `operationId` for command `undo_last`: invalid value: integer "
                                         "`9223372036854775808`, expected i64"}});
    // 18446744073709551615 is 2^64 - 1 and doesn't fit an i64, so an id must not pass through a
    // signed number on its way. In the last row the id is good, and decoding goes on to find
    // `action` missing.
    check<args::AnswerAsk>("answer_ask", {{R"({"id":18446744073709551615,"action":"yes"})", nullptr},
                                          {R"({"id":-1,"action":"yes"})",
                                           "invalid args `id` for command `answer_ask`: invalid value: integer `-1`, "
                                           "expected u64"},
                                          {R"({"id":1})",
                                           "invalid args `action` for command `answer_ask`: command answer_ask missing "
                                           "required key action"}});
}

TEST(ArgumentDecoding, NumbersBooleansAndLists) {
    // An f64 takes a whole number as well as a fraction, but a text of digits is not converted.
    check<args::ChatResize>("chat_resize", {{R"({"height":56})", nullptr},
                                            {R"({"height":56.5})", nullptr},
                                            {R"({"height":"56"})",
                                             "invalid args `height` for command `chat_resize`: invalid type: string "
                                             "\"56\", expected f64"}});
    // Only JSON's own true and false count: 1 is not true, and null is not false.
    check<args::BubbleHold>("bubble_hold", {{R"({"hold":true})", nullptr},
                                            {R"({"hold":1})",
                                             "invalid args `hold` for command `bubble_hold`: invalid type: integer "
                                             "`1`, expected a boolean"},
                                            {R"({"hold":null})",
                                             "invalid args `hold` for command `bubble_hold`: invalid type: null, "
                                             "expected a boolean"}});
    // An empty list is valid. When one element is wrong the whole argument fails, and the error
    // names `paths` and the element's value, but not its position.
    check<args::DropFiles>("drop_files", {{R"({"paths":[]})", nullptr},
                                          {R"({"paths":["/a","/b"]})", nullptr},
                                          {R"({"paths":"/a"})",
                                           "invalid args `paths` for command `drop_files`: invalid type: string "
                                           "\"/a\", expected a sequence"},
                                          {R"({"paths":["/a",3]})",
                                           "invalid args `paths` for command `drop_files`: invalid type: integer "
                                           "`3`, expected a string"}});
}

// Arguments that take one of a fixed set of names. Names match by exact case, and the error lists
// the accepted ones in order, so adding, renaming or reordering one changes the texts expected
// here.
TEST(ArgumentDecoding, NamedValuesOfTheirOwners) {
    check<args::TestDestination>(
        "test_destination",
        {{R"({"template":"x","category":"fatture"})", nullptr},
         {R"({"template":"x","category":"Fatture"})",
          "invalid args `category` for command `test_destination`: unknown variant `Fatture`, expected one of "
          "`lavoro`, `viaggio`, `scuola`, `fatture`, `personale`, `altro`"}});
    // `data` may be left out, as with `click`. In the last row its null raises no complaint, and
    // the error is about `kind`.
    check<args::WispInput>("wisp_input",
                           {{R"({"kind":"anim_done","data":"jump"})", nullptr},
                            {R"({"kind":"click"})", nullptr},
                            {R"({"kind":"kick","data":null})",
                             "invalid args `kind` for command `wisp_input`: unknown variant `kick`, expected one of "
                             "`pointer_down`, `drag_start`, `drag_end`, `click`, `double_click`, `petting_start`, "
                             "`petting_end`, `tease`, `anim_done`, `context_menu`"}});
    check<args::ChatOpenHit>("chat_open_hit",
                             {{R"({"kind":"document","id":4})", nullptr},
                              {R"({"kind":"folder","id":4})",
                               "invalid args `kind` for command `chat_open_hit`: unknown variant `folder`, expected "
                               "one of `document`, `note`, `reminder`, `file`"}});
    // An empty object is enough for `values`, but an empty array is not. `moveConfirmed` may be
    // left out, yet null is refused, unlike the `time` of add_reminder, where null is as good as
    // nothing.
    check<args::SaveSettings>("save_settings",
                              {{R"({"values":{},"moveConfirmed":false})", nullptr},
                               {R"({"values":[],"moveConfirmed":false})",
                                "invalid args `values` for command `save_settings`: invalid type: sequence, expected "
                                "struct EditableSettings"},
                               {R"({"values":{}})", nullptr},
                               {R"({"values":{},"moveConfirmed":null})",
                                "invalid args `moveConfirmed` for command `save_settings`: invalid type: null, "
                                "expected a boolean"}});
    check<args::LoadSkin>("load_skin", {{R"({})", nullptr},
                                        {R"({"shipped":true})", nullptr},
                                        {R"({"shipped":"yes"})",
                                         "invalid args `shipped` for command `load_skin`: invalid type: string "
                                         "\"yes\", expected a boolean"}});
    EXPECT_TRUE(decode_args<args::LoadSkin>("load_skin", json::parse(R"({"shipped":true})"))->shipped);
    // Left out, `shipped` reads as false. The arrow reads the result without a check, which holds
    // because the table above has already decoded these same arguments.
    EXPECT_FALSE(decode_args<args::LoadSkin>("load_skin", json::object())->shipped);
    // Left out, the move is not confirmed.
    EXPECT_FALSE(decode_args<args::SaveSettings>("save_settings", json::parse(R"({"values":{}})"))->move_confirmed);
    EXPECT_TRUE(decode_args<args::SaveSettings>("save_settings", json::parse(R"({"values":{},"moveConfirmed":true})"))
                    ->move_confirmed);
}

// A page may send megabytes where a short value belongs: the error quotes
// its first 64 characters only.
TEST(ArgumentDecoding, AnErrorQuotesOnlyTheStartOfAWrongText) {
    const std::string huge(50'000'000, 'x');
    // The ellipsis comes on top of the 64 characters and takes three bytes in UTF-8, so this text
    // is 67 bytes long.
    const std::string shown = std::string(64, 'x') + "…";
    // `error` is only the start of the expected text: the two unknown variants go on with their
    // lists of names, which are checked in full elsewhere.
    struct Row {
        std::string_view command;
        json args;
        std::string error;
    };
    // The last two rows sit near the limit. A text of exactly 64 characters is quoted whole,
    // without an ellipsis, while 70 letters and an accented one are cut to the first 64.
    const Row rows[] = {
        {"list_notes", {{"limit", huge}},
         "invalid args `limit` for command `list_notes`: invalid type: string \"" + shown + "\", expected u32"},
        {"wisp_input", {{"kind", huge}},
         "invalid args `kind` for command `wisp_input`: unknown variant `" + shown + "`, expected one of"},
        {"test_destination", {{"template", "x"}, {"category", huge}},
         "invalid args `category` for command `test_destination`: unknown variant `" + shown + "`, expected one of"},
        {"list_notes", {{"limit", std::string(64, 'x')}},
         "invalid args `limit` for command `list_notes`: invalid type: string \"" + std::string(64, 'x') +
             "\", expected u32"},
        {"list_notes", {{"limit", std::string(70, 'x') + "\xC3\xA8"}},
         "invalid args `limit` for command `list_notes`: invalid type: string \"" + shown + "\", expected u32"},
    };
    for (const auto& row : rows) {
        std::string error;
        // The type is a template argument and the command is known only at run time, hence the
        // chain. A row for a further command needs a branch of its own, or it would be decoded as
        // TestDestination. Reading error() unchecked relies on each row failing to decode.
        if (row.command == "list_notes") error = decode_args<args::ListNotes>(row.command, row.args).error();
        else if (row.command == "wisp_input") error = decode_args<args::WispInput>(row.command, row.args).error();
        else error = decode_args<args::TestDestination>(row.command, row.args).error();
        // The excerpt in the failure message keeps the log short if the 50 million characters are
        // quoted after all.
        EXPECT_TRUE(error.starts_with(row.error)) << error.substr(0, 300);
        // Bounds the whole text in bytes, so the huge value can't turn up again after the start
        // that was compared.
        EXPECT_LT(error.size(), 400u);
    }
    // A text below the limit comes back unchanged, its two-byte letter included.
    EXPECT_EQ(error_excerpt("caff\xC3\xA8"), "caff\xC3\xA8");
    // The limit counts characters, not bytes: 63 letters and one two-byte letter make 64
    // characters in 65 bytes, and the cut falls between the two accented letters. A cut at 64
    // bytes would split the first of them and leave invalid UTF-8.
    EXPECT_EQ(error_excerpt(std::string(63, 'a') + "\xC3\xA8\xC3\xA8"), std::string(63, 'a') + "\xC3\xA8…");
}

// A key is the page's too when it gives one twice: every text that names it
// quotes its start only.
TEST(ArgumentDecoding, AHugeKeyOrTokenIsQuotedByItsStart) {
    const std::string key(1'000'000, 'k');
    const std::string shown = std::string(64, 'k') + "…";
    // The key stands in this text twice, as the argument's name and inside the duplicate field's
    // text, and each place has to shorten it.
    EXPECT_EQ(invalid_args_text("add_note", {key, duplicate_field_text(key)}),
              "invalid args `" + shown + "` for command `add_note`: duplicate field `" + shown + "`");
    // The strict parser refuses a repeated key, which a plain json::parse would accept.
    const auto strict = parse_strict_json("{\"" + key + "\":1,\"" + key + "\":2}");
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), "chiave ripetuta: " + shown);
    // The reader quotes the token it was reading: an unterminated string of a megabyte.
    const auto open = parse_strict_json("\"" + key);
    ASSERT_FALSE(open);
    // The opening quote belongs to the token and counts towards the 64 characters, so only 63
    // letters follow it.
    EXPECT_TRUE(open.error().ends_with("; last read: '\"" + std::string(63, 'k') + "…'")) << open.error().substr(0, 300);
}

TEST(ArgumentDecoding, BatchCommandsCarryTheBatchThePageShows) {
    check<args::CancelBatch>("cancel_batch", {{R"({"batchId":3})", nullptr},
                                              {R"({})",
                                               "invalid args `batchId` for command `cancel_batch`: command "
                                               "cancel_batch missing required key batchId"}});
    // Keys inside `edit` are written with underscores, such as `batch_id`, while the command's own
    // arguments use `batchId`. The line break in the raw string falls between two JSON tokens,
    // where white space is allowed.
    const char* good =
        R"({"edit":{"batch_id":7,"category":"lavoro","folder_name":"Q1","items":[{"id":1,"name":"a.pdf",
        "amount_cents":null},{"id":2,"name":"b.pdf","amount_cents":9460}],"deadlines":[{"item_id":2,"index":0}]}})";
    const auto r = decode_args<args::ConfirmBatch>("confirm_batch", json::parse(good));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->edit.batch_id, 7u);
    EXPECT_EQ(r->edit.category, Category::lavoro);
    ASSERT_EQ(r->edit.items.size(), 2u);
    // A null amount arrives as an empty optional, distinct from an amount of zero.
    EXPECT_FALSE(r->edit.items[0].amount_cents);
    EXPECT_EQ(r->edit.items[1].amount_cents, 9460);
    ASSERT_EQ(r->edit.deadlines.size(), 1u);
    EXPECT_EQ(r->edit.deadlines[0].item_id, 2u);
    // A fault anywhere inside the edit is reported under `edit`, the command's argument, without
    // the path to it. A key missing in there reads `missing field`, not the `missing required key`
    // used for the command's own arguments.
    check<args::ConfirmBatch>(
        "confirm_batch",
        {{R"({"edit":{"category":"lavoro","folder_name":"","items":[],"deadlines":[]}})",
          "invalid args `edit` for command `confirm_batch`: missing field `batch_id`"},
         {R"({"edit":{"batch_id":1,"category":"lavoro","folder_name":"","items":[{"id":-2,"name":"a"}],
          "deadlines":[]}})",
          "invalid args `edit` for command `confirm_batch`: invalid value: integer `-2`, expected u32"},
         {R"({"edit":{"batch_id":1,"category":"lavoro","folder_name":"","items":[5],"deadlines":[]}})",
          "invalid args `edit` for command `confirm_batch`: invalid type: integer `5`, expected struct ItemEdit"},
         {R"({"edit":"x"})",
          "invalid args `edit` for command `confirm_batch`: invalid type: string \"x\", expected struct BatchEdit"}});
    // An empty `folderName` decodes: being required means that the key is there, not that its text
    // has content.
    check<args::PreviewDestination>("preview_destination",
                                    {{R"({"batchId":1,"category":"altro","folderName":""})", nullptr},
                                     {R"({"category":"altro","folderName":""})",
                                      "invalid args `batchId` for command `preview_destination`: command "
                                      "preview_destination missing required key batchId"}});
}

}  // namespace
}  // namespace norvik::commands
