// Sprites that are never null: the file, else the error image, else an empty sprite.
#include "ui/FallbackSprite.h"

#include "engine/Log.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"

engine::Sprite* FallbackSprite::create(const std::string& fileName) {
    if (!fileName.empty()) {
        if (engine::Sprite* sprite = engine::Sprite::create(fileName)) return sprite;
    }
    engine::Log::writef(engine::LogLevel::Warn, "widgets: image \"%s\" cannot be loaded; showing %s",
                        fileName.c_str(), kErrorImage);
    if (engine::Sprite* sprite = engine::Sprite::create(kErrorImage)) return sprite;
    engine::Log::writef(engine::LogLevel::Warn, "widgets: %s is missing too; an empty sprite stands in",
                        kErrorImage);
    return engine::Sprite::create();
}

engine::Sprite* FallbackSprite::create(const TextureInfo& textureInfo) {
    engine::Sprite* sprite = create(textureInfo.file);
    // The rectangle belongs to the file; it would cut the wrong part of the error image.
    if (textureInfo.useRect && sprite->getTexture() && !textureInfo.file.empty() &&
        engine::TextureCache::instance().addImage(textureInfo.file) == sprite->getTexture())
        sprite->setTextureRect(textureInfo.rect);
    return sprite;
}
