#pragma once

// Colour classes of slice contours and tool paths: the slot of the 32-entry
// path colour array that a line vertex carries as its type and a tube vertex
// as its group number modulo 32. The colour scheme decides what each slot
// shows; the classes are fixed here.

class CScanPath;

// Classes the builders set directly.
constexpr int kSingleColorClass = 14;  // every centre line in the single colour mode
constexpr int kTravelColorClass = 15;  // travel moves, end markers, surface loops
// The second extruder's kinds lie this far above the first's.
constexpr int kSecondExtruderClassOffset = 16;
// Gradient classes run from 0 to this.
constexpr int kLastGradientClass = 31;

// Colour modes of the preview.
constexpr unsigned kColorModeByKind = 0;
constexpr unsigned kColorModeByExtruder = 1;
constexpr unsigned kColorModeBySpeed = 2;
constexpr unsigned kColorModeByTemperature = 3;
constexpr unsigned kColorModeSingle = 255;

// Kind 0 to 9 of a contour's flags + 16 x the extruder, taken as given.
int GetContourColorClass(unsigned nFlags, int nExtruder);
// Kind 0 to 9 of a tool path's flags, + 16 for every extruder from 1 on.
int GetPathTypeColorClass(unsigned nFlags, int nExtruder);
// The step 0 to 31 of the value on the range from..to, both ends included.
// A range that is not positive is reported and gives 0, as a NaN value does.
int GetGradientColorClass(double dValue, double dFrom, double dTo);
// The class of a tool path in a colour mode; 0 for an unknown mode.
int GetPathColorClass(const CScanPath& path, unsigned nMode, double dFrom, double dTo);
