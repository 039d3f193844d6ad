#pragma once

#include <string>

// Why `profile` is not an ICC profile to carry into another file: shorter
// than its header and tag count, a stated size other than its own, no "acsp"
// signature, or a tag whose data lies beyond its end. A phrase for the
// warning about damaged metadata ("the colour profile (its stated size is not
// its own)"); empty when it is sound, or when there is none.
std::string iccProfileProblem(const std::string& profile);
