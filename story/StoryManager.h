#pragma once
// The ending flags, static so that they pass from scene to scene:
//   IsEndingCredit  an ending credit is rolling (the player controller then takes no input)
//   IsEndedCredit   an ending credit has finished since the program started (the menu
//                   then leaves the ending music playing)
//   IsTrueEnding    the run is in its true ending

namespace slingcell {

class StoryManager {
public:
    static bool IsEndingCredit;
    static bool IsEndedCredit;
    static bool IsTrueEnding;
};

}  // namespace slingcell
