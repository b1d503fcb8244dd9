// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Counting allocation hooks: a program that links tarnex_test_allocations
// has every call of the global allocation functions (new and new[], plain
// and aligned; the nothrow forms go through them) counted, and can make one
// of them fail. A test of the real-time rules reads the count around the
// calls that must not allocate. The hooks replace the process's allocation
// functions, so such tests are programs of their own.
namespace counting_allocator {

// Allocations: calls of the allocation functions since the program started.
long Allocations();

// FailAfter: count > 0 makes the count-th allocation from now (1: the next)
// throw std::bad_alloc, once; 0 lets every one succeed again.
void FailAfter(long count);

}  // namespace counting_allocator
