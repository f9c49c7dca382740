#pragma once
// A saw that runs back and forth between StartPos and EndPos along the line through
// them. Each frame: left of StartPos.x it heads for EndPos (IsFlip true), right of
// EndPos.x for StartPos (IsFlip false), otherwise on in its current direction; it
// moves Speed x the frame's scaled time along (EndPos - StartPos) normalised, in its
// own axes. It turns only once it has passed an end in x, so it overshoots each end by
// up to one frame's movement. EndPos.x must be greater than StartPos.x. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace slingcell {

class TranslateSaw : public engine::Component {
public:
    engine::Vec2 StartPos{};    // left end of the run, world units
    engine::Vec2 EndPos{};      // right end of the run, world units
    float Speed = 0.0f;         // units per second of game time
    bool IsFlip = false;        // true: towards EndPos; the map's value is the first direction

    void OnFrame() override;
    static void Describe(engine::TypeBuilder<TranslateSaw>& t);
};

}  // namespace slingcell
