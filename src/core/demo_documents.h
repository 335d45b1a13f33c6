#pragma once
// The demo documents root under the name the search and the chat know it by.
#include "core/demo_root.h"
