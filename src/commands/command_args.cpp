/*
 * Builds the argument structs from a page's JSON through overloads of read, picked by a
 * type_identity tag because C++ cannot overload on the return type alone. The flat structs are a
 * braced list of ArgReader calls, which the language evaluates from left to right, so keys are
 * read as written and the first bad one is reported. The nested batch edit goes through
 * FieldReader, whose error text is then recorded in the ArgReader. On failure a struct still comes
 * back, partly holding defaults, and decode_args discards it after asking failed().
 */
#include "commands/command_args.h"

#include <fmt/format.h>

namespace norvik::commands::args {
namespace {
using nlohmann::json;

// Reads the fields of one record inside an argument; the first failure is
// reported under the argument's key.
class FieldReader {
public:
    // Both are references: the record must outlive the reader, and the error text is shared with
    // the readers of nested items. An empty text means no failure so far.
    FieldReader(const json& record, std::string& error) : record_(record), error_(error) {}

    // Once an error is set this gives null without a lookup, so the first reason is not
    // overwritten. A field holding JSON null counts as present.
    const json* field(std::string_view name) {
        if (!error_.empty()) return nullptr;
        if (const auto it = record_.find(name); it != record_.end()) return &*it;
        error_ = fmt::format("missing field `{}`", name);
        return nullptr;
    }
    template <class T, class Reader>
    T get(std::string_view name, Reader reader) {
        // Value-initialised, because the read_ functions leave it untouched on a mismatch and it
        // is returned either way.
        T out{};
        if (const json* v = field(name)) {
            if (auto r = reader(*v, out)) error_ = *r;
        }
        return out;
    }
    std::optional<std::int64_t> optional_i64(std::string_view name) {
        if (!error_.empty()) return std::nullopt;
        const auto it = record_.find(name);
        // Absent and null both mean no value, and neither is an error.
        if (it == record_.end() || it->is_null()) return std::nullopt;
        std::int64_t out = 0;
        if (auto r = read_i64(*it, out)) error_ = *r;
        return out;
    }
    Category category(std::string_view name) {
        const auto key = get<std::string>(name, read_text);
        // Stops before parsing the empty key a failed read leaves, which would replace the real
        // reason with one about the category.
        if (!error_.empty()) return Category::altro;
        auto c = parse_category_key(key);
        if (!c) error_ = c.error();
        return c.value_or(Category::altro);
    }
    template <class T, class ReadOne>
    std::vector<T> list(std::string_view name, std::string_view item_type, ReadOne read_one) {
        std::vector<T> out;
        const json* v = field(name);
        if (!v) return out;
        if (!v->is_array()) {
            error_ = type_mismatch(*v, "a sequence");
            return out;
        }
        for (const auto& item : *v) {
            if (!item.is_object()) {
                error_ = type_mismatch(item, fmt::format("struct {}", item_type));
                return {};
            }
            // The inner reader writes to the same error text, so a failure inside an item is seen
            // by the check below and by the outer record's later reads.
            FieldReader inner(item, error_);
            T value = read_one(inner);
            // A single bad item drops the list. An entry of "items" holding only an "id" fails
            // with "missing field `name`", while a left-out "amount_cents" is accepted.
            if (!error_.empty()) return {};
            out.push_back(std::move(value));
        }
        return out;
    }

private:
    const json& record_;
    std::string& error_;
};

// The result may be used only if error is still empty afterwards. Reads after a failure fall
// through with defaults, so the steps need no checks in between.
BatchEdit read_batch_edit(const json& v, std::string& error) {
    if (!v.is_object()) {
        error = type_mismatch(v, "struct BatchEdit");
        return {};
    }
    FieldReader r(v, error);
    BatchEdit e;
    e.batch_id = r.get<std::uint64_t>("batch_id", read_u64);
    e.category = r.category("category");
    e.folder_name = r.get<std::string>("folder_name", read_text);
    e.items = r.list<ItemEdit>("items", "ItemEdit", [](FieldReader& f) {
        ItemEdit item;
        item.id = f.get<std::uint32_t>("id", read_u32);
        item.name = f.get<std::string>("name", read_text);
        item.amount_cents = f.optional_i64("amount_cents");
        return item;
    });
    e.deadlines = r.list<KeepDeadline>("deadlines", "KeepDeadline", [](FieldReader& f) {
        KeepDeadline d;
        d.item_id = f.get<std::uint32_t>("item_id", read_u32);
        d.index = f.get<std::uint32_t>("index", read_u32);
        return d;
    });
    return e;
}

}  // namespace

// Looks at no keys, so whatever the page sends along is accepted.
None read(ArgReader&, std::type_identity<None>) { return {}; }
AddNote read(ArgReader& r, std::type_identity<AddNote>) { return {r.text("text")}; }
AddReminder read(ArgReader& r, std::type_identity<AddReminder>) {
    // The order decides the report: if "date" is a number and "text" is missing, the page hears
    // about "date". Only "time" may be left out or null.
    return {r.text("date"), r.text_or_null("time"), r.text("text")};
}
AnswerAsk read(ArgReader& r, std::type_identity<AnswerAsk>) { return {r.u64("id"), r.text("action")}; }
BubbleHold read(ArgReader& r, std::type_identity<BubbleHold>) { return {r.boolean("hold")}; }
CancelBatch read(ArgReader& r, std::type_identity<CancelBatch>) { return {r.u64("batchId")}; }
ChatAttach read(ArgReader& r, std::type_identity<ChatAttach>) { return {r.text("path")}; }
CardRef read(ArgReader& r, std::type_identity<CardRef>) { return {r.one_of("kind", kCardKinds), r.i64("id")}; }
ChatResize read(ArgReader& r, std::type_identity<ChatResize>) { return {r.number("height")}; }
ChatSend read(ArgReader& r, std::type_identity<ChatSend>) { return {r.text("text")}; }
ConfirmBatch read(ArgReader& r, std::type_identity<ConfirmBatch>) {
    ConfirmBatch c;
    // Null here means the failure is already recorded, and the default edit goes back unused.
    if (const auto* v = r.value("edit")) {
        std::string error;
        c.edit = read_batch_edit(*v, error);
        // FieldReader knows nothing of the ArgReader, so its reason is passed on here, under
        // "edit" and not under the inner field's name.
        if (!error.empty()) r.fail("edit", error);
    }
    return c;
}
ModelId read(ArgReader& r, std::type_identity<ModelId>) { return {r.text("id")}; }
ById read(ArgReader& r, std::type_identity<ById>) { return {r.i64("id")}; }
DropFiles read(ArgReader& r, std::type_identity<DropFiles>) { return {r.texts("paths")}; }
FinishWelcome read(ArgReader& r, std::type_identity<FinishWelcome>) { return {r.boolean("close")}; }
Limit read(ArgReader& r, std::type_identity<Limit>) { return {r.u32("limit")}; }
OpenProjectPage read(ArgReader& r, std::type_identity<OpenProjectPage>) { return {r.text("page")}; }
Paths read(ArgReader& r, std::type_identity<Paths>) { return {r.texts("paths")}; }
PdfExtract read(ArgReader& r, std::type_identity<PdfExtract>) { return {r.text("path"), r.text("pages")}; }
PdfPick read(ArgReader& r, std::type_identity<PdfPick>) { return {r.text("what")}; }
PdfShow read(ArgReader& r, std::type_identity<PdfShow>) { return {r.text("path"), r.boolean("reveal")}; }
PdfUndo read(ArgReader& r, std::type_identity<PdfUndo>) { return {r.text("path")}; }
PreviewDestination read(ArgReader& r, std::type_identity<PreviewDestination>) {
    return {r.u64("batchId"), r.category("category"), r.text("folderName")};
}
ReclassifyItem read(ArgReader& r, std::type_identity<ReclassifyItem>) { return {r.u64("batchId"), r.u32("itemId")}; }
// Older failures aside, a call without the key reads as false.
LoadSkin read(ArgReader& r, std::type_identity<LoadSkin>) { return {r.boolean_or("shipped", false)}; }

SaveSettings read(ArgReader& r, std::type_identity<SaveSettings>) {
    // "values" is only checked to be an object. Leaving out "moveConfirmed" means not confirmed,
    // so a page has to send true explicitly.
    return {r.object("values", "EditableSettings"), r.boolean_or("moveConfirmed", false)};
}
SetAutostart read(ArgReader& r, std::type_identity<SetAutostart>) { return {r.boolean("enabled")}; }
TestDestination read(ArgReader& r, std::type_identity<TestDestination>) {
    // The key "template" is a C++ keyword, hence the member name template_text.
    return {r.text("template"), r.category("category")};
}
UndoLast read(ArgReader& r, std::type_identity<UndoLast>) { return {r.i64("operationId")}; }
WispInput read(ArgReader& r, std::type_identity<WispInput>) {
    // "kind" must match one of the listed names exactly; "data" may be absent or null.
    return {r.one_of("kind", kPetInputKinds), r.text_or_null("data")};
}

}  // namespace norvik::commands::args
