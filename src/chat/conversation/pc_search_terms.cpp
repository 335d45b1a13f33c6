/*
 * Splits a request for files on the PC into words to look for and file extensions to filter by.
 * The words come from search::query_date_filter; each one found in the type table adds its
 * extensions and is left out of the search words, and the rest pass through in order.
 */
#include "chat/conversation/pc_search_terms.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "search/search_words.h"

namespace norvik::chat {
namespace {

// One file type: any of the words stands for all of the extensions, so "png" also lets in jpg,
// jpeg and heic.
struct TypeWords {
    std::initializer_list<std::string_view> words;
    std::initializer_list<std::string_view> extensions;
};

const std::array<TypeWords, 5> kTypeWords{{
    {{"pdf"}, {"pdf"}},
    {{"doc", "docx", "word"}, {"docx", "doc"}},
    {{"xls", "xlsx", "excel", "spreadsheet", "spreadsheets"}, {"xlsx", "xls"}},
    {{"jpg", "jpeg", "png", "heic", "foto", "photo", "photos", "image", "images", "picture", "pictures", "immagine",
      "immagini", "fotografia", "fotografie"},
     {"jpg", "jpeg", "png", "heic"}},
    {{"txt"}, {"txt"}},
}};

// The pointer leads into the static table; null means an ordinary search word.
const TypeWords* type_of(std::string_view word) {
    for (const TypeWords& t : kTypeWords) {
        if (std::find(t.words.begin(), t.words.end(), word) != t.words.end()) return &t;
    }
    return nullptr;
}

}  // namespace

PcSearchTerms pc_search_terms(std::string_view text) {
    PcSearchTerms terms;
    for (std::string& word : search::query_date_filter(text).words) {
        const TypeWords* type = type_of(word);
        if (!type) {
            terms.words.push_back(std::move(word));
            continue;
        }
        for (const std::string_view ext : type->extensions) {
            // Two words of one type, such as "foto" and "png", would otherwise list the same four
            // extensions twice.
            if (std::find(terms.extensions.begin(), terms.extensions.end(), ext) == terms.extensions.end()) {
                terms.extensions.emplace_back(ext);
            }
        }
    }
    return terms;
}

}  // namespace norvik::chat
