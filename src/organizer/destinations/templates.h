#pragma once
// Per-category destination templates as the user writes them in the
// settings: "Fatture/{anno}" under the run's base folder, or a path with a
// root of its own. Checking, placeholder expansion and the root test.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/category.h"

namespace norvik::organizer {

enum class TemplateRootKind { Relative, Drive, Unc, Rooted };

struct TemplateRoot {
    TemplateRootKind kind = TemplateRootKind::Relative;
    char drive = 0;  // A to Z for Drive
};

// Its texts point into the checked template text.
struct DestinationTemplate {
    TemplateRoot root;
    std::vector<std::string_view> segments;
};

struct TemplateError {
    enum class Kind { Empty, TooLong, DotDot, UnknownPlaceholder, NoSuchPath, NoSuchDrive, OtherComputer, BadFolderName };
    Kind kind;
    std::string text;  // what the message names, when it names something

    // The user's message in the UI language of the moment.
    std::string message() const;
};

struct PlaceholderValues {
    std::string folder_name;
    std::string year;   // at least four digits
    std::string month;  // "01" to "12"
    Category category = Category::altro;
};

std::expected<DestinationTemplate, TemplateError> check_destination_template(std::string_view text);

// Replaces {cartella}/{folder}, {anno}/{year}, {mese}/{month} and
// {categoria}/{category}; without values each expands to nothing.
std::expected<std::string, TemplateError> expand_placeholders(std::string_view segment,
                                                              const PlaceholderValues* values);

// True when the text is a valid template with a root of its own.
bool is_absolute_template(std::string_view text);

}  // namespace norvik::organizer
