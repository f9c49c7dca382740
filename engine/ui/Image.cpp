/*
 * Adds the sprite settings to the data fields shared by graphics.
 */
#include "engine/ui/Image.h"

namespace engine {

void Image::Describe(TypeBuilder<Image>& t) {
    DescribeGraphic(t);
    t.Field("Sprite", &Image::Sprite);
    t.Field("Sliced", &Image::Sliced);
}

}  // namespace engine
