#pragma once
// Kept for its readers: the one definition lives in core.
#include "core/file_problem.h"
