// Sprite frames (a rectangle of a texture, maybe stored rotated, with the trimmed offset and the untrimmed
// size) and the process-wide cache filled from property-list sprite sheets.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/Geometry.h"
#include "engine/Ref.h"
#include "engine/render/PropertyList.h"
#include "engine/render/Texture.h"

namespace engine {

class SpriteFrame : public Ref {
public:
    // rect is in texture pixels from the top left; when rotated the frame is stored turned 90 degrees
    // clockwise, so rect's width and height are those of the upright frame. offset moves the trimmed
    // rectangle's centre from the centre of originalSize (y up).
    static SpriteFrame* create(Texture2D* texture, const Rect& rect, bool rotated = false, Vec2 offset = {},
                               Size originalSize = {});  // autoreleased; originalSize 0 = rect's size
    static SpriteFrame* createWithFile(std::string_view imageFile);  // the whole image; nullptr when missing

    Texture2D* texture() const { return m_texture.get(); }
    const Rect& rect() const { return m_rect; }
    bool isRotated() const { return m_rotated; }
    Vec2 offset() const { return m_offset; }
    Size originalSize() const { return m_originalSize; }

protected:
    SpriteFrame() = default;

private:
    RefPtr<Texture2D> m_texture;
    Rect m_rect;
    bool m_rotated = false;
    Vec2 m_offset;
    Size m_originalSize;
};

class SpriteFrameCache {
public:
    static SpriteFrameCache& instance();

    // Loads a sheet; the texture is the sheet's metadata textureFileName (next to the plist), else the
    // plist's name with ".png". Returns false (logged) when the plist or its texture cannot be read or the
    // sheet has no frames dictionary. Frames that are malformed are skipped (logged once per sheet).
    bool addSpriteFramesWithFile(std::string_view plistFile);
    bool addSpriteFramesWithFile(std::string_view plistFile, std::string_view textureFile);
    // Loads frames from a parsed sheet with a texture already at hand.
    bool addSpriteFramesWithDictionary(const PlistValue& sheet, Texture2D* texture, std::string_view name);
    bool isSpriteFramesWithFileLoaded(std::string_view plistFile) const;

    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    SpriteFrame* getSpriteFrameByName(std::string_view name) const;  // nullptr when unknown
    void removeSpriteFrameByName(std::string_view name);
    void removeSpriteFramesFromFile(std::string_view plistFile);
    void removeSpriteFrames();
    std::size_t size() const { return m_frames.size(); }

private:
    SpriteFrameCache() = default;

    std::unordered_map<std::string, RefPtr<SpriteFrame>> m_frames;
    std::unordered_map<std::string, std::vector<std::string>> m_framesOfFile;
    std::unordered_set<std::string> m_loadedFiles;
};

}  // namespace engine
