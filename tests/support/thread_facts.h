#pragma once
// What a test reads of the thread it runs on: the name the program gave it and
// the size of its stack.
#include <pthread.h>

#include <cstddef>
#include <string>

namespace norvik::test {

struct ThreadFacts {
    std::string name;
    std::size_t stack_size = 0;
};

inline ThreadFacts current_thread_facts() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    std::size_t stack = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    return {name, stack};
}

}  // namespace norvik::test
