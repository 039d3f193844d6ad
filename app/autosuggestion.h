#pragma once

#include <QString>

struct FitOutcome;

// What the document window says of Auto's fit, beside the figures before Run
// (see SubMainWindow): "Auto suggests sigma 0.4, weight 0.002, 12
// iterations: about +1.2 dB, about 1.3x the time", the gain and time against
// the zoom's own values; or why it suggests those.
QString autoSuggestionText(const FitOutcome& outcome);

// The same in more words, for the label's tool tip.
QString autoSuggestionDetail(const FitOutcome& outcome);
