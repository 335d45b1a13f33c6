// Preloaded by scripts/test to run the suite at another hour: moves the wall
// clock of every process by NORVIK_WALL_CLOCK_SHIFT seconds. Only the wall
// clock moves; the monotonic clocks behind timers and deadlines stay real.
// libfaketime does the same but shares a lock between all the processes of a
// run, which a test that kills a process holding it (crash tests do) leaves
// held for good; this keeps no state but the shift read at load.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);

static long long shift_seconds;
static clock_gettime_fn real_clock_gettime;

__attribute__((constructor)) static void read_shift(void) {
    const char* value = getenv("NORVIK_WALL_CLOCK_SHIFT");
    shift_seconds = value ? atoll(value) : 0;
    real_clock_gettime = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    if (!real_clock_gettime) read_shift();  // called before the constructor ran
    const int result = real_clock_gettime(clock, now);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) now->tv_sec += shift_seconds;
    return result;
}

int gettimeofday(struct timeval* restrict now, void* restrict zone) {
    (void)zone;
    struct timespec t;
    const int result = clock_gettime(CLOCK_REALTIME, &t);
    if (result == 0) {
        now->tv_sec = t.tv_sec;
        now->tv_usec = t.tv_nsec / 1000;
    }
    return result;
}

time_t time(time_t* now) {
    struct timespec t;
    if (clock_gettime(CLOCK_REALTIME, &t) != 0) return (time_t)-1;
    if (now) *now = t.tv_sec;
    return t.tv_sec;
}
