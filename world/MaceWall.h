#pragma once
// The wall that closes a map until its viruses are all killed: the map root's direct
// child "MaceWall". When the scene starts it, it removes itself if
// GameManager::RecentVirus >= MapNum; while the map is current the map manager removes
// it when the last virus dies. Main thread only.

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace slingcell {

class MaceWall : public engine::Component {
public:
    static constexpr const char* OBJECT_NAME = "MaceWall";

    void OnStart() override;
    static void Describe(engine::TypeBuilder<MaceWall>&) {}
};

}  // namespace slingcell
