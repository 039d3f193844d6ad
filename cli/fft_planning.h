#pragma once

#include "cancellation.h"

// zentavo-cli's side of the saved FFT plans (see fft_wisdom.h).

// Loads the plans saved in the user's cache folder before any run; a file
// that cannot be trusted is named on the standard error stream and ignored.
void loadSavedFftPlans();

// --plan-ffts: measures plans for the tiles' planes on this machine, showing
// its progress, and saves them in the user's cache folder for every later
// run. Stops between sizes when `interrupted` is raised, keeping what it
// made. Returns the exit status.
int planFftsForThisMachine(const CancelFlag* interrupted);
