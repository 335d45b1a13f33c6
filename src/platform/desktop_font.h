#pragma once
#include <string>

namespace norvik::platform {

// The family of the desktop's text font as the font system resolves it: the
// font actually drawn ("DejaVu Sans" where the desktop asks for "Sans"). The
// web engine looks a family up again for every size and weight on a page, and
// a name it has to resolve through aliases first costs a failed look each
// time; the resolved name is found at the first look. Empty when there is no
// display or no font.
std::string desktop_font_family();

}  // namespace norvik::platform
