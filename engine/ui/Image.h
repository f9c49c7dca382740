#pragma once
// An interface picture filling its object's rectangle: Sprite is an asset path
// ("sprites/panel.svg"), empty for a plain rectangle of Color. Sliced: the sprite is
// drawn as a nine-slice panel (corners kept, edges and centre stretched) instead of
// being stretched whole. Data read at drawing time; main thread only.

#include <string>

#include "engine/ui/Graphic.h"

namespace engine {

class Image : public Graphic {
public:
    std::string Sprite;
    bool Sliced = false;

    static void Describe(TypeBuilder<Image>& t);
};

}  // namespace engine
