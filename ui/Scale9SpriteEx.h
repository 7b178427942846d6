// The client's nine-slice sprite: the engine's, created from one image file.
#pragma once

#include <string>

#include "engine/widgets/Scale9Sprite.h"

class Scale9SpriteEx : public engine::Scale9Sprite {
public:
    // Null (logged) when the file cannot be loaded. Zero cap insets cut the image in thirds.
    static Scale9SpriteEx* create(const std::string& file);

protected:
    Scale9SpriteEx() = default;
};
