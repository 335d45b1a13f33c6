#pragma once
// How many cores a job may use right now without taking them from other
// programs: worth asking before spreading work over threads, because on a busy
// machine extra threads only queue behind the others and slow everyone.
#include <string_view>

namespace norvik::platform {

// The cores this process may run on (its affinity) less the threads the kernel
// has runnable at this moment other than the caller; at least 1.
unsigned free_cores();

// The distinct physical cores among those this process may run on (two
// hardware threads of one core count once); the affinity count when the
// topology cannot be read.
unsigned physical_cores();

// The same from the count of usable cores and a /proc/loadavg text
// ("0.50 0.40 0.30 3/512 1234", the fourth field's numerator being the
// runnable threads, the caller included); `usable` (at least 1) when the text
// cannot be read. Exposed for tests.
unsigned free_cores_from(unsigned usable, std::string_view loadavg);

}  // namespace norvik::platform
