#pragma once
// The model runtime's voice joined to the pet of this run: the download's
// progress, its end and its failure, the model switch and the graphics card
// given up. The pet starts after the model runtime exists, so every call
// looks it up when it runs; without a pet (no display) the lines go to the
// log.
#include "core/managed_states.h"
#include "llm/llm_services.h"

namespace norvik::app {

// Sets the pet's lines of `services`, leaving its questions as they are.
void join_model_voice_to_pet(ManagedStates& states, LlmServices& services);

}  // namespace norvik::app
