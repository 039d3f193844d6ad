#pragma once

// Marks a per-element loop to be compiled twice, for AVX2 and for the baseline;
// the faster one is picked when the program loads. Both compute the same
// correctly rounded single-precision operations, so results are identical.
// Sanitizer builds compile the baseline only: the loader resolves the clones
// before the sanitizer's runtime is ready, and ThreadSanitizer crashes there.
#ifdef ZENTAVO_NO_SIMD_CLONES
#define ZENTAVO_SIMD_CLONES
#else
#define ZENTAVO_SIMD_CLONES [[gnu::target_clones("avx2", "default")]]
#endif
