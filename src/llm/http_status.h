#pragma once
#include <string>
#include <string_view>

namespace norvik {

// The standard reason phrase of an HTTP status ("Not Found"); empty when the
// code has none.
std::string_view http_reason_phrase(long status);

// "404 Not Found"; a code without a phrase is written "599 <unknown status code>".
std::string http_status_text(long status);

}  // namespace norvik
