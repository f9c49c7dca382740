#pragma once
// A development aid: each time it is enabled it writes the story script of maps MIN
// to MAX ("<Stage {i}>", a blank line, the phrase "Story{i}", a blank line, for each)
// to the engine's error log as one entry (empty when MIN is greater than MAX). It
// shows nothing and does nothing else. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace slingcell {

class FullStory : public engine::Component {
public:
    int MIN = 1;
    int MAX = 51;

    void OnEnable() override;
    static void Describe(engine::TypeBuilder<FullStory>& t);
};

}  // namespace slingcell
