// SPDX-License-Identifier: MIT
// Heap allocations counted by the benchmark binary's replacement of operator new (every
// benchmark file reads the one counter).
#pragma once

// Allocations since the process started.
long benchAllocations();
