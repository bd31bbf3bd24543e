// The pattern operations: what the track editor does to one track, as functions over the track
// that draw nothing. The editor calls one and then redraws what it changed.
//
// `kind` is the curve a view's mode selects (CURVE_EVENTS to CURVE_FREQ; any other value
// selects none, and the operation changes nothing). `length` is the row: the steps 0 to
// length - 1 that the editor shows, at most kStepCount; entries beyond it are never touched.
//
// Threads: the editor's (the main window's). The sound thread reads the same fields meanwhile;
// every value is written whole, and the loop points with one packed write.
#pragma once

#include <SupportDefs.h>

#include "HitDraws.h"
#include "Track.h"

namespace pattern_edit {

// Hit lists, clearing and muting.
// Regenerates the hit flags of steps start to end - 1 from `events` and `lumpiness`: two draws
// per step, r1 then r2, whichever rule decides the step (r2 < lumpiness: chance, a hit when
// events * 100 > r1; else a 32-bit accumulator of the event values, a hit once it reaches 1).
// An empty range draws nothing. The range is kept inside the per-step arrays.
void FillHitList(Track& track, int32 start, int32 end, HitDraws& draws);
// Resets curve `kind` over the row (gain to 0.5, the others to 0); the events curve also gets
// its hit list regenerated over the whole row, which leaves no hit.
void Clear(Track& track, int16 kind, int32 length, HitDraws& draws);
// Clear of the four curves in CurveKind order.
void ClearAll(Track& track, int32 length, HitDraws& draws);
void ToggleMute(Track& track);

// Curve transforms, in place over the row. In events mode the shifts, skews and the sideways
// flip move the hit flags with the curve; Smooth regenerates them instead.
void ShiftLeftRight(Track& track, int16 kind, int32 length, bool towardStart);
// By `step` (the view's panStep, gainStep or freqStep); a value pushed past one end of its range
// comes back at the other end's bound. The events curve does not move.
void ShiftUpDown(Track& track, int16 kind, int32 length, bool up, float step);
// Resamples the row `skewFactor` apart, anchored at step 0 (true) or at the row's last step.
void SkewLeftRight(Track& track, int16 kind, int32 length, bool anchoredAtStart, float skewFactor);
void SkewUpDown(Track& track, int16 kind, int32 length, bool up);
// Reverses the row through `flipBuffer` (kStepCapacity floats of scratch).
void FlipLeftRight(Track& track, int16 kind, int32 length, float* flipBuffer);
void FlipUpDown(Track& track, int16 kind, int32 length);
// A three-point average around the row as a ring, in place; in events mode the whole row's hit
// list is then regenerated.
void Smooth(Track& track, int16 kind, int32 length, HitDraws& draws);

// Loop points. bool: true moves the point one step inward, false one step outward; the keys keep
// the loop at least one step long and within steps 0 to kStepCount - 1. float: a dragged step
// position, taken only on the point's own side of the other point. Returns the loop as it is
// now, moved or not.
LoopSpan MoveLeftLoopPoint(Track& track, bool inward);
LoopSpan MoveLeftLoopPoint(Track& track, float step);
LoopSpan MoveRightLoopPoint(Track& track, bool inward);
LoopSpan MoveRightLoopPoint(Track& track, float step);

// Copy and paste through the song's buffers. copyCurve always holds 0 to 1 (pan and frequency
// mapped from -1 to 1), so a curve copied from one kind pastes into another. PasteCurve of the
// events curve regenerates the hits of steps 0 to length - 1. The shift forms move the events
// curve together with its exact hit list, in events mode only; they return false elsewhere.
void CopyCurve(const Track& track, int16 kind, float* copyCurve);
void PasteCurve(Track& track, int16 kind, int32 length, const float* copyCurve, HitDraws& draws);
bool ShiftCopy(const Track& track, int16 kind, float* copyCurve, uint8* copyHits);
bool ShiftPaste(Track& track, int16 kind, const float* copyCurve, const uint8* copyHits);

}  // namespace pattern_edit
