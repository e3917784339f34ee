#pragma once
#include "model/model.h"

namespace kes {

// Life-table class of a completed age: smallest j with lt_age[j + 1] > age.
int lt_class_of(const Parameters& params, int age_years);

// The monthly pass over all persons in list order: removal of the dead, worm
// death and maturity, mf decay then production, worm immunity, chronic
// disease, the population's infectivity and birth rate, the immunity pools,
// and in examination months the examination of each person. No draws of its
// own (the examination draws smear counts).
void update_hosts(Model& model);

}  // namespace kes
