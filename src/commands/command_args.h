#pragma once
// The page arguments of every command, decoded. Keys are the pages' camelCase
// names; records inside arguments keep the native snake_case keys.
#include <cstdint>
#include <expected>
#include <type_traits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "core/batch_edit.h"
#include "core/category.h"

namespace norvik::commands {

// The pet page's gesture kinds and the chat's result-card kinds, by the
// names the pages send.
inline constexpr std::string_view kPetInputKinds[] = {"pointer_down", "drag_start",    "drag_end",   "click",
                                                      "double_click", "petting_start", "petting_end", "tease",
                                                      "anim_done",    "context_menu"};
inline constexpr std::string_view kCardKinds[] = {"document", "note", "reminder", "file"};

namespace args {

struct None {};

struct AddNote { std::string text; };
struct AddReminder { std::string date; std::optional<std::string> time; std::string text; };
struct AnswerAsk { std::uint64_t id = 0; std::string action; };
struct BubbleHold { bool hold = false; };
// Carries the batch the preview shows, so a cancel never drops a newer batch
// that replaced it meanwhile.
struct CancelBatch { std::uint64_t batch_id = 0; };
struct ChatAttach { std::string path; };
using ChatCancel = None;
using ChatClose = None;
using ChatDetach = None;
using ChatOpen = None;
struct CardRef { std::string kind; std::int64_t id = 0; };
using ChatOpenHit = CardRef;
struct ChatResize { double height = 0; };
using ChatRevealHit = CardRef;
struct ChatSend { std::string text; };
using ChatUndoHit = CardRef;
using ClearHistory = None;
struct ConfirmBatch { BatchEdit edit; };
struct ModelId { std::string id; };
using DeleteModel = ModelId;
struct ById { std::int64_t id = 0; };
using DeleteNote = ById;
using DeleteReminder = ById;
struct DropFiles { std::vector<std::string> paths; };
using ExportRemindersIcs = None;
struct FinishWelcome { bool close = false; };
using GetHardware = None;
using GetPendingAsk = None;
using GetPendingBatch = None;
using GetSettings = None;
using GetUiLanguage = None;
using GetWispState = None;
// The pet page drew its first frame with the skin `load_skin` gave it.
using SkinDrawn = None;
struct Limit { std::uint32_t limit = 0; };
using ListAmounts = Limit;
using ListNotes = Limit;
using ListOperations = Limit;
using ListReminders = None;
// `shipped`: only the skin that ships with the program, for a page whose
// first drawing of the installed skin did not come.
struct LoadSkin { bool shipped = false; };
using OpenDocument = ById;
using OpenDataFolder = None;
using OpenLicenses = None;
struct OpenProjectPage { std::string page; };
using OpenWelcome = None;
using PdfCanPick = None;
struct Paths { std::vector<std::string> paths; };
using PdfCombine = Paths;
struct PdfExtract { std::string path; std::string pages; };
using PdfInspect = Paths;
struct PdfPick { std::string what; };
struct PdfShow { std::string path; bool reveal = false; };
struct PdfUndo { std::string path; };
using PickFolder = None;
struct PreviewDestination { std::uint64_t batch_id = 0; Category category = Category::altro; std::string folder_name; };
struct ReclassifyItem { std::uint64_t batch_id = 0; std::uint32_t item_id = 0; };
using RevealDocument = ById;
// `values` is an EditableSettings object, read by the settings' own rules.
struct SaveSettings { nlohmann::json values; bool move_confirmed = false; };
struct SetAutostart { bool enabled = false; };
using SetModel = ModelId;
struct TestDestination { std::string template_text; Category category = Category::altro; };
struct UndoLast { std::int64_t operation_id = 0; };
struct WispInput { std::string kind; std::optional<std::string> data; };

// One reader per argument type, reading keys in the order of the command's row.
None read(ArgReader&, std::type_identity<None>);
AddNote read(ArgReader&, std::type_identity<AddNote>);
AddReminder read(ArgReader&, std::type_identity<AddReminder>);
AnswerAsk read(ArgReader&, std::type_identity<AnswerAsk>);
BubbleHold read(ArgReader&, std::type_identity<BubbleHold>);
CancelBatch read(ArgReader&, std::type_identity<CancelBatch>);
ChatAttach read(ArgReader&, std::type_identity<ChatAttach>);
CardRef read(ArgReader&, std::type_identity<CardRef>);
ChatResize read(ArgReader&, std::type_identity<ChatResize>);
ChatSend read(ArgReader&, std::type_identity<ChatSend>);
ConfirmBatch read(ArgReader&, std::type_identity<ConfirmBatch>);
ModelId read(ArgReader&, std::type_identity<ModelId>);
ById read(ArgReader&, std::type_identity<ById>);
DropFiles read(ArgReader&, std::type_identity<DropFiles>);
FinishWelcome read(ArgReader&, std::type_identity<FinishWelcome>);
Limit read(ArgReader&, std::type_identity<Limit>);
LoadSkin read(ArgReader&, std::type_identity<LoadSkin>);
OpenProjectPage read(ArgReader&, std::type_identity<OpenProjectPage>);
Paths read(ArgReader&, std::type_identity<Paths>);
PdfExtract read(ArgReader&, std::type_identity<PdfExtract>);
PdfPick read(ArgReader&, std::type_identity<PdfPick>);
PdfShow read(ArgReader&, std::type_identity<PdfShow>);
PdfUndo read(ArgReader&, std::type_identity<PdfUndo>);
PreviewDestination read(ArgReader&, std::type_identity<PreviewDestination>);
ReclassifyItem read(ArgReader&, std::type_identity<ReclassifyItem>);
SaveSettings read(ArgReader&, std::type_identity<SaveSettings>);
SetAutostart read(ArgReader&, std::type_identity<SetAutostart>);
TestDestination read(ArgReader&, std::type_identity<TestDestination>);
UndoLast read(ArgReader&, std::type_identity<UndoLast>);
WispInput read(ArgReader&, std::type_identity<WispInput>);

}  // namespace args

// Decodes the page arguments of a command of type `Args`; the error is the
// complete text the page receives.
template <class Args>
std::expected<Args, std::string> decode_args(std::string_view command, const nlohmann::json& json) {
    ArgReader reader(command, json);
    Args a = args::read(reader, std::type_identity<Args>{});
    if (reader.failed()) return std::unexpected(invalid_args_text(command, *reader.error()));
    return a;
}

}  // namespace norvik::commands
