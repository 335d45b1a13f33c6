// Preloaded by scripts/test to run the suite at another hour: moves the wall
// clock of every process by NORVIK_WALL_CLOCK_SHIFT seconds. Only the wall
// clock moves; the monotonic clocks behind timers and deadlines stay real.
// libfaketime does the same but shares a lock between all the processes of a
// run, which a test that kills a process holding it (crash tests do) leaves
// held for good; this keeps no state but the shift read at load.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);
typedef int (*cond_timedwait_fn)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
typedef int (*sem_timedwait_fn)(sem_t*, const struct timespec*);

static long long shift_seconds;
static clock_gettime_fn real_clock_gettime;
static cond_timedwait_fn real_cond_timedwait;
static sem_timedwait_fn real_sem_timedwait;

__attribute__((constructor)) static void read_shift(void) {
    const char* value = getenv("NORVIK_WALL_CLOCK_SHIFT");
    shift_seconds = value ? atoll(value) : 0;
    real_clock_gettime = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
    real_cond_timedwait = (cond_timedwait_fn)dlsym(RTLD_NEXT, "pthread_cond_timedwait");
    real_sem_timedwait = (sem_timedwait_fn)dlsym(RTLD_NEXT, "sem_timedwait");
}

// A deadline on the wall clock was reckoned from the moved clock: the kernel
// waits for it on the real one, so it is moved back (else a 2 s wait lasts
// the whole shift; WebKit's drawing waits so).
static struct timespec real_deadline(const struct timespec* moved) {
    struct timespec deadline = *moved;
    deadline.tv_sec -= shift_seconds;
    return deadline;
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

int pthread_cond_timedwait(pthread_cond_t* restrict cond, pthread_mutex_t* restrict mutex,
                           const struct timespec* restrict deadline) {
    if (!real_cond_timedwait) read_shift();
    // Bit 1 of the condition's reference word is its clock in this C
    // library: set for the monotonic clock, which is not moved.
    const int monotonic = (cond->__data.__wrefs & 2u) != 0;
    if (monotonic) return real_cond_timedwait(cond, mutex, deadline);
    const struct timespec real = real_deadline(deadline);
    return real_cond_timedwait(cond, mutex, &real);
}

int sem_timedwait(sem_t* restrict sem, const struct timespec* restrict deadline) {
    if (!real_sem_timedwait) read_shift();
    const struct timespec real = real_deadline(deadline);
    return real_sem_timedwait(sem, &real);
}
