// The integer kernel: the full decision, one question at a time, in integer
// arithmetic alone (decision.cpp, whose common case is integer_steps.hpp).
// It needs nothing of the processor but its integer unit, so it runs on
// every platform; and it is the reference every other kernel is held to.
#include "kernels/kernel.hpp"

namespace parallel_lines {
namespace {

bool always() { return true; }

void decide_each(const double (*questions)[8], std::size_t count, pl_answer* answers) {
    for (std::size_t i = 0; i < count; ++i) answers[i] = decide_in_integers(questions[i]);
}

}  // namespace

const decision_kernel integer_kernel = {"integer", false, always, decide_in_integers, decide_each};

}  // namespace parallel_lines
