#pragma once
// The 57 commands the pages can name, in alphabetical order, with where each
// runs and whether its body needs the application state.
//
//   X(name, ArgsType, runs, state)
//     runs:  here = answered on the thread that delivered the call
//            task = answered later by a task on the asynchronous runtime
//     state: app  = the body takes the application state (`state`)
//            none = it does not
#define NORVIK_COMMANDS(X)                                      \
    X(add_note, AddNote, task, app)                             \
    X(add_reminder, AddReminder, task, app)                     \
    X(answer_ask, AnswerAsk, task, none)                        \
    X(bubble_hold, BubbleHold, here, none)                      \
    X(cancel_batch, CancelBatch, task, app)                     \
    X(chat_attach, ChatAttach, task, none)                      \
    X(chat_cancel, ChatCancel, task, none)                      \
    X(chat_close, ChatClose, task, none)                        \
    X(chat_detach, ChatDetach, task, none)                      \
    X(chat_open, ChatOpen, task, none)                          \
    X(chat_open_hit, ChatOpenHit, task, none)                   \
    X(chat_resize, ChatResize, task, none)                      \
    X(chat_reveal_hit, ChatRevealHit, task, none)               \
    X(chat_send, ChatSend, task, none)                          \
    X(chat_undo_hit, ChatUndoHit, task, none)                   \
    X(clear_history, ClearHistory, task, app)                   \
    X(confirm_batch, ConfirmBatch, task, app)                   \
    X(delete_model, DeleteModel, task, app)                     \
    X(delete_note, DeleteNote, task, app)                       \
    X(delete_reminder, DeleteReminder, task, app)               \
    X(drop_files, DropFiles, task, none)                        \
    X(export_reminders_ics, ExportRemindersIcs, task, app)      \
    X(finish_welcome, FinishWelcome, task, app)                 \
    X(get_hardware, GetHardware, task, app)                     \
    X(get_pending_ask, GetPendingAsk, task, none)               \
    X(get_pending_batch, GetPendingBatch, task, app)            \
    X(get_settings, GetSettings, task, app)                     \
    X(get_ui_language, GetUiLanguage, here, none)               \
    X(get_wisp_state, GetWispState, task, none)                 \
    X(list_amounts, ListAmounts, task, app)                     \
    X(list_notes, ListNotes, task, app)                         \
    X(list_operations, ListOperations, task, app)               \
    X(list_reminders, ListReminders, task, app)                 \
    X(load_skin, LoadSkin, task, none)                          \
    X(open_document, OpenDocument, task, app)                   \
    X(open_data_folder, OpenDataFolder, task, app)              \
    X(open_licenses, OpenLicenses, task, app)                   \
    X(open_project_page, OpenProjectPage, task, none)           \
    X(open_welcome, OpenWelcome, task, none)                    \
    X(pdf_can_pick, PdfCanPick, here, app)                      \
    X(pdf_combine, PdfCombine, task, none)                      \
    X(pdf_extract, PdfExtract, task, none)                      \
    X(pdf_inspect, PdfInspect, task, app)                       \
    X(pdf_pick, PdfPick, task, app)                             \
    X(pdf_show, PdfShow, task, none)                            \
    X(pdf_undo, PdfUndo, task, none)                            \
    X(pick_folder, PickFolder, task, app)                       \
    X(preview_destination, PreviewDestination, task, app)       \
    X(reclassify_item, ReclassifyItem, task, app)               \
    X(reveal_document, RevealDocument, task, app)               \
    X(save_settings, SaveSettings, task, app)                   \
    X(set_autostart, SetAutostart, task, app)                   \
    X(set_model, SetModel, task, app)                           \
    X(skin_drawn, SkinDrawn, task, none)                        \
    X(test_destination, TestDestination, task, app)             \
    X(undo_last, UndoLast, task, app)                           \
    X(wisp_input, WispInput, task, none)
