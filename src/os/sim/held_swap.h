// The person's account at work between two steps of an elevated run: a test
// sets what happens right after the n-th operation on held folders in this
// process (replacing an entry with a link, say), to show that no later step
// acts through what was swapped in.
#pragma once

#include <cstdint>
#include <functional>

namespace uxa::sim {

// Counts one operation and runs the swap when its turn has come.
void held_operation();
// The swap runs after operation n (counted from this call); n of 0 only counts.
void swap_after_held_operation(std::uint64_t n, std::function<void()> swap);
// Operations counted since the last swap_after_held_operation.
std::uint64_t held_operations();

}  // namespace uxa::sim
