#pragma once

#include <vector>

#include "fuzz_support.h"

// Every EXIF and XMP Orientation entry of an image file the library wrote, as
// Exiv2 reads them: a file that shows upright pixels holds none, or only 1s.
std::vector<long> orientationEntries(const FuzzBytes& file);
