// The global operator new of a test program, replaced so that it fails
// where the test asks: every allocation off the thread that armed it
// throws std::bad_alloc.  Linked into that program alone.
#ifndef PARALLEL_LINES_FAILING_ALLOCATOR_HPP
#define PARALLEL_LINES_FAILING_ALLOCATOR_HPP

namespace failing_allocator {

// From now on, every allocation by another thread than this one fails.
void fail_off_this_thread();
// Every allocation succeeds again, where memory allows.
void succeed();

}  // namespace failing_allocator

#endif
