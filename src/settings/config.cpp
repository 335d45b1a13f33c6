#include "settings/config.h"
