#pragma once
// The arithmetic of a batch run's progress: the file bar, the overall bar and the remaining-time
// text. Weights and scales below 1 are taken as 1 and a total of 0 shows 0 %, so no file divides
// by zero however small it is.

#include <cstdint>
#include <string>

// Percent of the current file: position (at most total) of total; 0 for a total of 0 or less.
int FilePercent(int64_t position, int64_t total);
// Position units into weight units with the worker's scale (below 1 counts as 1).
int64_t PositionToWeightUnits(int64_t position, int64_t scale);
// Percent of the run; 100 while the batch weight is 0, else (done + units) of it, at most cap.
int OverallPercent(int64_t weightDone, int64_t units, int64_t batchWeight, int cap);
// The remaining-time text for the seconds left: "%d Hour%s %d Min%s Remaining", "%d Minutes
// Remaining", "%d Seconds Remaining" (to the next 5), or "" below 2 seconds.
std::string RemainingTimeText(int64_t seconds);
// The seconds left when an estimate is due: elapsed at least 5 s, a percent above 0 and the last
// estimate at least 2 s ago; -1 otherwise.
int64_t RemainingSeconds(int64_t elapsed, int percent, int64_t sinceLastEstimate);
