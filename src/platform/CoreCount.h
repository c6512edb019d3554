#pragma once
// How many cores this process may run on (its CPU affinity), at least 1.

namespace parlo {

unsigned CoreCount();

// The threads a parallel step runs on: `requested`, or one per core when it is 0.
inline unsigned ThreadsFor(unsigned requested) { return requested > 0 ? requested : CoreCount(); }

}  // namespace parlo
