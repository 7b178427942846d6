// Nine-slice sprites from a file.
#include "ui/Scale9SpriteEx.h"

#include "ui/Utility.h"

// Returns an autoreleased sprite, or null when the image fails to load, leaving the failed object
// to the autorelease pool.
Scale9SpriteEx* Scale9SpriteEx::create(const std::string& file) {
    auto* sprite = new Scale9SpriteEx();
    sprite->autorelease();
    if (!sprite->setTexture(file)) {
        utility::log("Scale9SpriteEx: cannot load image %s", file.c_str());
        return nullptr;
    }
    return sprite;
}
