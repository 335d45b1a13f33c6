#pragma once
// The pet's delayed effects (timed bubble hides, reverts to idle, postponed
// bubbles, the preview's automatic close): a function run once after a wait
// on the task pool, never on the caller's stack. Each effect decides by the
// token it captured, so none is ever cancelled. Tests run them on a clock of
// their own.
#include <functional>

#include "pet/clock.h"

namespace norvik {
class Runtime;
}

namespace norvik::pet {

class PetTasks {
public:
    virtual ~PetTasks() = default;
    virtual void after(Duration wait, std::function<void()> fn) = 0;
};

// On the program's asynchronous runtime: one steady timer per effect. Effects
// still waiting when the runtime stops are dropped.
class RuntimeTasks final : public PetTasks {
public:
    explicit RuntimeTasks(Runtime& runtime) : runtime_(runtime) {}
    void after(Duration wait, std::function<void()> fn) override;

private:
    Runtime& runtime_;
};

}  // namespace norvik::pet
