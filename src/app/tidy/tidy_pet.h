#pragma once
// The tidy-up's voice and reading flag joined to the pet of this run. The pet
// runtime starts after the tidy-up's state exists, so every call looks it up
// when it runs; without a pet (no display) the given defaults answer.
#include "core/managed_states.h"
#include "organizer/pet_services.h"

namespace norvik::app {

organizer::PetServices tidy_pet_services(ManagedStates& states, organizer::PetServices fallback);

}  // namespace norvik::app
