// The lowest floor of the widget helpers: sprites that are never null. The node classes of ui/ make their
// images here, and WidgetFun::createSprite forwards here, so no node class needs the widget facade.
#pragma once

#include <string>

#include "ui/WidgetInfo.h"

namespace engine {
class Sprite;
}

class FallbackSprite {
public:
    // The image shown when an image file cannot be loaded.
    static constexpr const char* kErrorImage = "public/Error.png";

    // Never null: a sprite of the file, else of "public/Error.png", else an empty sprite (each fall-back
    // logged). An empty name gives the error image as well.
    static engine::Sprite* create(const std::string& fileName);
    // The same, cut to the rectangle when one is given and the file itself was loaded.
    static engine::Sprite* create(const TextureInfo& textureInfo);
};
