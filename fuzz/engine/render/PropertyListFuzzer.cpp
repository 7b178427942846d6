// Fuzzes the property-list reader and the sprite-sheet frame reader on top of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Log.h"
#include "engine/render/PropertyList.h"
#include "engine/render/SpriteFrame.h"

namespace {

// Walks the tree with every lenient read, as the sheet loader does.
void touch(const engine::PlistValue& value, int depth) {
    (void)value.asString();
    (void)value.asDouble();
    (void)value.asInteger();
    (void)value.asBool();
    engine::Rect rect;
    engine::parsePlistRect(value.asString(), rect);
    if (depth > 64) return;
    for (const auto& item : value.items()) touch(item, depth + 1);
    for (const auto& [key, member] : value.entries()) touch(member, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::Log::setLevel(engine::LogLevel::Off);
    std::string_view document(reinterpret_cast<const char*>(data), size);
    std::optional<engine::PlistValue> root = engine::PropertyList::parse(document, "fuzz");
    if (!root) return 0;
    touch(*root, 0);
    // Frames are read against a texture of known size; no GL is involved.
    static engine::Texture2D* texture = [] {
        engine::Image image;
        image.initWithRawData(std::vector<std::uint8_t>(64 * 64 * 4, 255), 64, 64);
        engine::Texture2D* created = engine::Texture2D::createWithImage(image);
        created->retain();
        return created;
    }();
    engine::SpriteFrameCache::instance().addSpriteFramesWithDictionary(*root, texture, "fuzz");
    engine::SpriteFrameCache::instance().removeSpriteFrames();
    engine::AutoreleasePool::instance().drain();
    return 0;
}
