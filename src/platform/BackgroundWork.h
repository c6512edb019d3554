#pragma once
// Work off the user's wait: the calling thread's share of the disk and the processor lowered, and
// work that goes on after this process has exited (a child of its own session, with no terminal,
// its standard streams on /dev/null and nothing of the parent's open but what it is given).
#include <functional>
#include <initializer_list>

namespace parlo {

// Forks. In the parent: returns at once (false when no child could be made). In the child: keeps
// only the descriptors `keep`, runs `work`, and ends with status 0 without returning.
bool RunInDetachedChild(std::initializer_list<int> keep, const std::function<void()>& work);

// The calling thread yields to every other use of the disk (the idle I/O class, where the
// scheduler has one) and of the processor.
void YieldToOthers();

}  // namespace parlo
