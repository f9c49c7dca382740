#pragma once
// Common data of the interface components that draw: Image and Text. Color tints the
// drawing (alpha included). RaycastTarget: whether the graphic catches pointers, so
// that clicks, drags and IsPointerOverInterface find its object. A graphic with alpha
// 0 still catches pointers when RaycastTarget is set (invisible click areas).

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

class Graphic : public Component {
public:
    engine::Color Color{};
    bool RaycastTarget = true;

protected:
    template <class T>
    static void DescribeGraphic(TypeBuilder<T>& t) {
        t.Field("Color", &Graphic::Color);
        t.Field("RaycastTarget", &Graphic::RaycastTarget);
    }
};

}  // namespace engine
