#pragma once

#include <string>

// Why `profile` is not an ICC profile to carry into another file: shorter
// than its header and tag count, a stated size other than its own, no "acsp"
// signature, or a tag whose data lies beyond its end. A phrase for the
// warning about damaged metadata ("the colour profile (its stated size is not
// its own)"); empty when it is sound, or when there is none.
std::string iccProfileProblem(const std::string& profile);

// Why the sound `profile` does not describe RGB pixels, which is all the
// file library reads and writes (grey is widened to RGB, CMYK converted):
// a profile of another colour space (CMYK, grey, Lab), or none of a device
// (a device link, abstract or named colour profile). Embedded with RGB pixels
// it would have readers warn or show wrong colours. A phrase such as "it is
// made for CMYK pixels"; empty when it fits, or when there is none.
std::string iccProfileColourSpaceProblem(const std::string& profile);
