#pragma once
// A page's drop-down list opens as a list of the toolkit's, whose chosen row
// showed in the toolkit's blue beside the pages' orange: its rows take the
// pages' accent, in the scheme the pages are drawn in.
namespace norvik::shell {

// On the main thread, once the toolkit has started; again for another shell
// on the same screen changes nothing. Follows later changes of the desktop's
// theme.
void colour_page_lists();

}  // namespace norvik::shell
