#pragma once
// The fixed texts of the classification request.
#include <array>
#include <string_view>

namespace norvik::classify {

extern const std::array<std::string_view, 25> kItalianPromptLines;
extern const std::array<std::string_view, 25> kEnglishPromptLines;
extern const std::string_view kAnswerSchema;
extern const std::string_view kItalianCategoryList;
extern const std::string_view kEnglishCategoryList;

}  // namespace norvik::classify
