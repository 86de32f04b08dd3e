#pragma once
// The C allocator's settings of the Linux program, whose web engine runs dozens of threads in
// the program's own process and in its helper processes, and moves video frames of a few
// hundred kilobytes each through malloc.

namespace tamsell::platform {

// Caps glibc's arenas (else up to eight per core, each keeping what its threads freed) and
// fixes the size from which a block gets its own mapping, returned to the system when freed
// (else the threshold climbs to the largest block freed so far, and frame buffers then stay
// in the heap, fragmenting it). Applies to this process and, through the environment, to the
// helper processes started after it; a value the person set in the environment wins. Call
// first thing in main(), while no other thread runs.
void tune_allocator();

}  // namespace tamsell::platform
