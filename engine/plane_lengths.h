#pragma once

#include <vector>

// What the deconvolution's transforms cost per pixel of a plane, by its
// lengths, as zentavo-bench's BM_TransformCostByLength measured them with
// measured plans (FFTW_MEASURE) on one core. Larger planes cost more per
// pixel (they fall out of the caches), and lengths with odd factors more than
// their neighbours, so the tiles' planes are chosen from the lengths FFTW is
// fast at.

// Nanoseconds per pixel of one forward and one backward transform of a rows x
// cols plane: the mean of what each length costs along its side. A length
// that was not measured costs as the nearest measured one, more when it has a
// prime factor above 7, up to six times as much for the largest factors.
double transformPairNanoseconds(int rows, int cols);

// The plane lengths tiles of a pass of integer factor `z` are made of, up to
// `longest`: measured lengths that are multiples of 8 z (the padded tile is a
// multiple of 8) and cost less per pixel than every longer one, in
// increasing order.
std::vector<int> tilePlaneLengths(int z, int longest);
