#pragma once
// How much longer the tests' waits may last: a build checked by the
// sanitizers (scripts/sanitize-test) runs every program several times
// slower. The waits are bounds on what must come, never the time it takes,
// so a longer bound only costs time when something fails to come.
#include <chrono>

namespace norvik::test {

// NORVIK_TEST_TIME_SCALE, a number of at least 1; 1 when unset or not one.
double test_time_scale();

// `limit` stretched by the scale.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

}  // namespace norvik::test
