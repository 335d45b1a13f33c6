#pragma once
// Names the tidy-up writes to disk, made from text a person or the model
// wrote: forbidden characters, reserved device names, cutting to a length and
// the word used when nothing usable is left. The rules keep names valid on
// FAT and exFAT sticks and on Windows shares as well as here.
#include <cstddef>
#include <string>
#include <string_view>

namespace norvik::organizer {

// Every name fits 255 bytes also as a temporary copy ("." + name +
// ".norvik-tmp") numbered with "_N" up to seven digits.
inline constexpr std::size_t kMaxNameBytes = 255 - 12 - 8;

// The nine characters < > : " / \ | ? *, control characters and the
// invisible format and direction controls.
bool is_forbidden_char(char32_t c);

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM or LPT with one digit (0-9,
// superscript 1 to 3), after full upper-casing. No splitting or trimming.
bool is_reserved_name(std::string_view text);

// The longest beginning with at most `n` characters.
std::string_view take_chars(std::string_view text, std::size_t n);

// The longest beginning with at most `n` bytes that ends between characters.
std::string_view take_bytes(std::string_view text, std::size_t n);

// A usable file or folder name of at most `max_chars` characters (and
// kMaxNameBytes bytes), or the empty text when nothing usable is left.
std::string safe_file_name(std::string_view name, std::size_t max_chars);

// safe_file_name, or "Documento" / "Document" (folder language) when that is empty.
std::string default_document_name(std::string_view name, std::size_t max_chars);

// "Documento" / "Document" by the folder language.
std::string_view default_document_word();

// Without leading and trailing full stops and blanks (U+0020).
std::string_view trim_dots_and_spaces(std::string_view text);

}  // namespace norvik::organizer
