#pragma once

#include <cmath>

// How many pixels make an inch or a centimetre, as a file says (EXIF, JFIF,
// PNG's pHYs), so that a result prints at the density of its photo.
struct Resolution {
    enum class Unit { Inch, Centimetre };

    double x = 0.0; // pixels per unit across; 0 when unknown
    double y = 0.0; // pixels per unit down
    Unit unit = Unit::Inch;

    bool known() const { return std::isfinite(x) && std::isfinite(y) && x > 0.0 && y > 0.0; }
};
