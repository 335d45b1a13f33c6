#pragma once
// The few user texts that name an operating-system facility. A Windows build
// keeps the original words; this table holds the Linux wording.
#include <string_view>

#include "core/language.h"

namespace norvik::platform::texts {

inline constexpr BiText recycle_bin{"Cestino", "Trash"};
inline constexpr BiText file_manager{"gestore dei file", "file manager"};
inline constexpr BiText system_requirement{"Linux con X11", "Linux with X11"};
// A full destination on a network share, in the form this system gives it (a
// mounted share; a path that starts with two slashes belongs to another system).
inline constexpr BiText network_folder_example{"/mnt/server/cartella", "/mnt/server/folder"};
// Text recognition is Tesseract here; its languages come as system packages.
inline constexpr BiText ocr_languages_missing{
    "manca la lingua per il riconoscimento del testo (pacchetti tesseract-ocr-ita e tesseract-ocr-eng)",
    "the language for text recognition is missing (packages tesseract-ocr-ita and tesseract-ocr-eng)"};
// The settings page's note on a missing recognition language: where it is added.
inline constexpr BiText ocr_language_install{
    "Su Linux si aggiunge installando il pacchetto tesseract-ocr-ita o tesseract-ocr-eng: vale dal PDF successivo, "
    "senza riavviare.",
    "On Linux you add it by installing the package tesseract-ocr-ita or tesseract-ocr-eng: it works from the next "
    "PDF, without restarting."};

// The modifier key with the system's logo, as shortcuts name it (Windows
// calls it Win; Linux desktops call it Super).
inline constexpr BiText logo_key{"Super", "Super"};
// The settings' hint under the chat shortcut's field.
inline constexpr BiText shortcut_keys_hint{
    "Clicca nel campo e premi i tasti insieme: Ctrl, Alt o Super e una lettera.",
    "Click in the field and press the keys together: Ctrl, Alt or Super and a letter."};
// A shortcut without a modifier, and one with two keys.
inline constexpr BiText shortcut_needs_modifier{"Scorciatoia: serve almeno Ctrl, Alt o Super.",
                                                "Shortcut: it needs at least Ctrl, Alt or Super."};
inline constexpr BiText shortcut_one_key{"Scorciatoia: un solo tasto dopo Ctrl, Alt, Maiusc o Super.",
                                         "Shortcut: just one key after Ctrl, Alt, Shift or Super."};

// A failed opening with the default application, for the log: the
// system's own error fills the placeholder (on Windows it is the shell's
// return code).
inline constexpr std::string_view shell_open_error = "GIO: errore {}";

// Where the recognition languages come from, after "the system OCR needs English or Italian: ".
inline constexpr BiText ocr_language_source{
    "su Linux si installano i pacchetti tesseract-ocr-ita e tesseract-ocr-eng",
    "on Linux you install the tesseract-ocr-eng and tesseract-ocr-ita packages"};

}  // namespace norvik::platform::texts
