/*
 * Reads the first three fields of /proc/loadavg as text, so their digits stay unchanged.
 */
#include "machine_load.h"

#include <fstream>

namespace norvik::bench {

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "?";
    return one + " " + five + " " + fifteen;
}

}  // namespace norvik::bench
