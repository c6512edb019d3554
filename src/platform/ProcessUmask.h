#pragma once
// The process's umask, read without changing it (umask() sets while it reads, which races with
// other threads making files).
namespace parlo {

unsigned ProcessUmask();

}  // namespace parlo
