#pragma once

#include "timeline/TimelineState.h"

#include <QPointF>

#include <vector>

namespace vantrel {

// The timeline's hand gestures as transitions on its state. Each handler takes plain inputs: the
// gesture's start and current points (in the coordinates its section asks for), the
// magnification (1 at the start), whether Shift is held, and the values the last layout pass
// used. Main thread only.

// Header buttons: zoom the time axis by 1.25, the rows by 1.2, within their bounds.
void zoomOutHorizontally(TimelineState& state);
void zoomInHorizontally(TimelineState& state);
void zoomOutVertically(TimelineState& state);
void zoomInVertically(TimelineState& state);

// Pinch on the rows: zooms the time axis, or the row height while Shift is held, each from its
// value when the pinch began. Its first change ends a pan's hold and gives Follow back.
void pinchChanged(TimelineState& state, double magnification, bool shiftHeld);
void pinchEnded(TimelineState& state);

// Two-axis pan of the rows area, in global coordinates; x0, y0 are the origins of the last pass.
// It takes over once the pointer is 8 points from its start, then turns Follow off for good.
void panChanged(TimelineState& state, QPointF start, QPointF location, double x0, double y0);
void panEnded(TimelineState& state);

// Sideways drag on the cue strip, in window coordinates; ox is the horizontal origin of the last
// pass. Dragging right moves towards earlier times; Follow goes off.
void stripPanChanged(TimelineState& state, QPointF start, QPointF location, double ox);
void stripPanEnded(TimelineState& state);

// Resize handles, in global coordinates; `current` is the height the last pass laid the pane
// out with. Dragging up makes the pane below the handle taller; the layout clamps the stored
// wish when it lays the panes out.
void splitDragChanged(TimelineState& state, QPointF start, QPointF location, double current);
void splitDragEnded(TimelineState& state);
void locatorDragChanged(TimelineState& state, QPointF start, QPointF location, double current);
void locatorDragEnded(TimelineState& state);
void countdownDragChanged(TimelineState& state, QPointF start, QPointF location, double current);
void countdownDragEnded(TimelineState& state);

// The overview map's values for its handlers: the map width, the axis's total seconds, the
// visible width of the time lane (the located time lands mid-lane) and the rows area's height.
struct MapGeometry {
    double mapWidth = 0;
    double totalSpan = 0;
    double laneWidth = 0;
    double rowsAreaHeight = 0;
};

// Drag on the map or its lane, in the map's coordinates: under 6 points it locates at the
// pointer; then it decides, for the rest of the gesture, zoom (mostly vertical: 140 points up
// multiply the zoom by e, about the time under its start) or locate.
void mapDragChanged(TimelineState& state, const std::vector<TimelineRow>& rows,
                    const MapGeometry& map, QPointF start, QPointF location);
// Pinch on the map: zooms about the time under its start point.
void mapMagnifyChanged(TimelineState& state, const std::vector<TimelineRow>& rows,
                       const MapGeometry& map, QPointF start, double magnification);
void mapGestureEnded(TimelineState& state);
// Scrolls the rows so that the row at time t sits about a third down an area `rowsAreaHeight`
// high (at the top when it is among the first rows).
void scrollRowsToTime(TimelineState& state, const std::vector<TimelineRow>& rows, double seconds,
                      double rowsAreaHeight);

// The show time of a click at x in a track's content `trackWidth` wide (x held to it), for the
// horizontal origin and row header width of the last pass; never below 0.
double trackTapTime(double x, double trackWidth, double originX, double headerWidth,
                    double pixelsPerSecond);

} // namespace vantrel
