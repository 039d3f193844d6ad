#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// What a HEIF file's boxes say its primary image is made of, checked before
// libheif decodes anything: libheif sizes what it decodes by the parts (grid
// tiles, overlay canvases, the frames the coded streams declare), not by the
// size it gives for the image, so a part far larger than that size would be
// decoded unchecked.
//
// Why the primary image of `file`, which libheif gives as `shown` (rotation
// and crop applied), is made of parts larger than it: a part (the image
// itself, the items it is derived from, its alpha) wider or taller than the
// image before rotation by more than a coding unit's margin, or parts of more
// pixels together than three such images. Empty when its parts are in
// proportion, and for structures libheif itself refuses.
std::string heifCompositionProblem(const std::vector<unsigned char>& file, cv::Size shown);
