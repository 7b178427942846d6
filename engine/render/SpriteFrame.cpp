// Sprite frames and the sprite-sheet loader (property-list formats 0 to 3).
#include "engine/render/SpriteFrame.h"

#include <cmath>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine {

// Builds sprite frames and keeps them by name in a process-wide cache that is filled from
// property-list sheets. Loading a file resolves its full path, parses it, finds the texture and
// hands both to addSpriteFramesWithDictionary(), which reads each entry by the sheet's format and
// keeps those that fit the texture. The cache holds frames by name, the names each sheet brought
// in and the full paths loaded from file. File loads use the full path as the sheet's key, so a
// sheet can later be dropped by its file name.
SpriteFrame* SpriteFrame::create(Texture2D* texture, const Rect& rect, bool rotated, Vec2 offset,
                                 Size originalSize) {
    if (!texture) return nullptr;
    auto* frame = new SpriteFrame();
    frame->m_texture = texture;
    frame->m_rect = rect;
    frame->m_rotated = rotated;
    frame->m_offset = offset;
    // Both sides must be positive for the given size to count: 64x0 is replaced as a whole by the
    // rectangle's size.
    frame->m_originalSize = (originalSize.width > 0 && originalSize.height > 0) ? originalSize : rect.size;
    // The new frame belongs to the autorelease pool, so whoever wants to keep it must take a
    // reference.
    frame->autorelease();
    return frame;
}

SpriteFrame* SpriteFrame::createWithFile(std::string_view imageFile) {
    Texture2D* texture = TextureCache::instance().addImage(imageFile);
    if (!texture) return nullptr;
    return create(texture, Rect({0, 0}, texture->contentSize()));
}

SpriteFrameCache& SpriteFrameCache::instance() {
    static SpriteFrameCache cache;
    return cache;
}

namespace {

// Keeps the trailing slash so that a file name can be appended: "ui/a.plist" gives "ui/", and a
// path without a slash gives an empty string.
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A missing key and an empty value look the same to the caller, which lets optional fields be
// tested with empty().
std::string stringOf(const PlistValue& dictionary, std::string_view key) {
    const PlistValue* value = dictionary.find(key);
    return value ? value->asString() : std::string();
}

// Whether a frame's rectangle lies inside its texture (rotated frames occupy height x width there).
bool insideTexture(const Rect& rect, bool rotated, const Texture2D& texture) {
    float width = rotated ? rect.size.height : rect.size.width;
    float height = rotated ? rect.size.width : rect.size.height;
    // The half texel of slack absorbs fractional coordinates: on a 512 texel wide texture a right
    // edge of 512.4 passes and 512.6 fails.
    return rect.minX() >= 0 && rect.minY() >= 0 && width > 0 && height > 0 &&
           rect.minX() + width <= texture.pixelsWide() + 0.5f &&
           rect.minY() + height <= texture.pixelsHigh() + 0.5f;
}

// Fills the outputs from one sheet entry and returns false when a required field is missing or a
// present one does not parse. An original size left at zero makes SpriteFrame::create() use the
// rectangle's size.
bool readFrame(const PlistValue& entry, int format, Rect& rect, bool& rotated, Vec2& offset, Size& original) {
    rotated = false;
    offset = {};
    original = {};
    if (format == 0) {
        const PlistValue* x = entry.find("x");
        const PlistValue* y = entry.find("y");
        const PlistValue* width = entry.find("width");
        const PlistValue* height = entry.find("height");
        // The rectangle needs all four numbers; offset and original size may be absent and then
        // count as zero.
        if (!x || !y || !width || !height) return false;
        rect = Rect(static_cast<float>(x->asDouble()), static_cast<float>(y->asDouble()),
                    static_cast<float>(width->asDouble()), static_cast<float>(height->asDouble()));
        const PlistValue* offsetX = entry.find("offsetX");
        const PlistValue* offsetY = entry.find("offsetY");
        offset = {offsetX ? static_cast<float>(offsetX->asDouble()) : 0,
                  offsetY ? static_cast<float>(offsetY->asDouble()) : 0};
        const PlistValue* originalWidth = entry.find("originalWidth");
        const PlistValue* originalHeight = entry.find("originalHeight");
        // A negative size is made positive, since create() would otherwise discard it: -64 becomes
        // 64.
        original = {originalWidth ? std::fabs(static_cast<float>(originalWidth->asDouble())) : 0,
                    originalHeight ? std::fabs(static_cast<float>(originalHeight->asDouble())) : 0};
        return true;
    }
    if (format == 1 || format == 2) {
        if (!parsePlistRect(stringOf(entry, "frame"), rect)) return false;
        // Format 1 has no rotation, so rotated stays false for it even if the entry has such a
        // key.
        if (format == 2) {
            const PlistValue* rotatedValue = entry.find("rotated");
            rotated = rotatedValue && rotatedValue->asBool();
        }
        std::string offsetText = stringOf(entry, "offset");
        // Absent text keeps the zero offset, but text that is present and malformed rejects the
        // whole frame.
        if (!offsetText.empty() && !parsePlistPoint(offsetText, offset)) return false;
        std::string sourceText = stringOf(entry, "sourceSize");
        if (!sourceText.empty() && !parsePlistSize(sourceText, original)) return false;
        // sourceColorRect (the trimmed rectangle inside the source) is implied by offset and sizes; it is
        // only checked for form.
        std::string colorRectText = stringOf(entry, "sourceColorRect");
        Rect colorRect;
        if (!colorRectText.empty() && !parsePlistRect(colorRectText, colorRect)) return false;
        return true;
    }
    if (format == 3) {
        // Format 3 carries the same data as format 2 under other key names.
        if (!parsePlistRect(stringOf(entry, "textureRect"), rect)) return false;
        const PlistValue* rotatedValue = entry.find("textureRotated");
        rotated = rotatedValue && rotatedValue->asBool();
        std::string offsetText = stringOf(entry, "spriteOffset");
        if (!offsetText.empty() && !parsePlistPoint(offsetText, offset)) return false;
        std::string sourceText = stringOf(entry, "spriteSourceSize");
        if (!sourceText.empty() && !parsePlistSize(sourceText, original)) return false;
        return true;
    }
    return false;
}

}  // namespace

bool SpriteFrameCache::addSpriteFramesWithFile(std::string_view plistFile) {
    std::string fullPath = FileUtils::instance().fullPathForFilename(plistFile);
    if (fullPath.empty()) {
        Log::writef(LogLevel::Warn, "SpriteFrameCache: no sheet %.*s", static_cast<int>(plistFile.size()),
                    plistFile.data());
        return false;
    }
    std::optional<PlistValue> sheet = PropertyList::parseFile(fullPath);
    if (!sheet) return false;
    std::string textureFile;
    if (const PlistValue* metadata = sheet->find("metadata")) {
        std::string named = stringOf(*metadata, "textureFileName");
        if (named.empty()) named = stringOf(*metadata, "realTextureFileName");
        // The sheet names a file next to itself; a name leaving that directory is not followed.
        if (!named.empty() && named.front() != '/' && named.find("..") == std::string::npos) {
            // The name is relative to the sheet, so "ui/a.plist" naming "a.png" loads "ui/a.png".
            textureFile = directoryOf(fullPath) + named;
        }
    }
    if (textureFile.empty()) {
        // Without a usable name in the metadata, the extension is replaced: "ui/hero.plist" gives
        // "ui/hero.png".
        std::size_t dot = fullPath.find_last_of('.');
        textureFile = (dot == std::string::npos ? fullPath : fullPath.substr(0, dot)) + ".png";
    }
    Texture2D* texture = TextureCache::instance().addImage(textureFile);
    if (!texture) return false;
    if (!addSpriteFramesWithDictionary(*sheet, texture, fullPath)) return false;
    // Marked only after the texture and the frames dictionary were accepted, so a failed load can
    // be tried again and does not report as loaded.
    m_loadedFiles.insert(fullPath);
    return true;
}

bool SpriteFrameCache::addSpriteFramesWithFile(std::string_view plistFile, std::string_view textureFile) {
    std::string fullPath = FileUtils::instance().fullPathForFilename(plistFile);
    std::optional<PlistValue> sheet = fullPath.empty() ? std::nullopt : PropertyList::parseFile(fullPath);
    if (!sheet) {
        Log::writef(LogLevel::Warn, "SpriteFrameCache: cannot read sheet %.*s",
                    static_cast<int>(plistFile.size()), plistFile.data());
        return false;
    }
    // This texture name goes to the texture cache as given; it is not taken relative to the sheet,
    // unlike a name from the metadata.
    Texture2D* texture = TextureCache::instance().addImage(textureFile);
    if (!texture || !addSpriteFramesWithDictionary(*sheet, texture, fullPath)) return false;
    m_loadedFiles.insert(fullPath);
    return true;
}

bool SpriteFrameCache::addSpriteFramesWithDictionary(const PlistValue& sheet, Texture2D* texture,
                                                     std::string_view name) {
    const PlistValue* frames = sheet.isDictionary() ? sheet.find("frames") : nullptr;
    if (!frames || !frames->isDictionary() || !texture) {
        Log::writef(LogLevel::Warn, "SpriteFrameCache: refused %.*s: no frames dictionary",
                    static_cast<int>(name.size()), name.data());
        return false;
    }
    // A sheet without metadata or without a format entry is read as format 0.
    int format = 0;
    if (const PlistValue* metadata = sheet.find("metadata")) {
        if (const PlistValue* formatValue = metadata->find("format"))
            format = static_cast<int>(formatValue->asInteger());
    }
    if (format < 0 || format > 3) {
        Log::writef(LogLevel::Warn, "SpriteFrameCache: refused %.*s: unknown format %d",
                    static_cast<int>(name.size()), name.data(), format);
        return false;
    }
    std::size_t skipped = 0;
    // Creates the sheet's list even if no frame passes. The reference stays valid through the loop
    // because the loop adds to m_frames, not to this map.
    std::vector<std::string>& names = m_framesOfFile[std::string(name)];
    for (const auto& [frameName, entry] : frames->entries()) {
        Rect rect;
        bool rotated = false;
        Vec2 offset;
        Size original;
        if (!entry.isDictionary() || !readFrame(entry, format, rect, rotated, offset, original) ||
            !insideTexture(rect, rotated, *texture)) {
            // A bad entry costs only itself; the sheet still loads and the method returns true.
            ++skipped;
            continue;
        }
        // A name already in the cache now points to the new frame. Sprites that hold the old frame
        // keep it alive through their own reference.
        addSpriteFrame(SpriteFrame::create(texture, rect, rotated, offset, original), frameName);
        names.push_back(frameName);
    }
    if (skipped > 0) {
        Log::writef(LogLevel::Warn, "SpriteFrameCache: %.*s: skipped %zu malformed frames",
                    static_cast<int>(name.size()), name.data(), skipped);
    }
    return true;
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(std::string_view plistFile) const {
    std::string fullPath = FileUtils::instance().fullPathForFilename(plistFile);
    return !fullPath.empty() && m_loadedFiles.count(fullPath) > 0;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    if (frame) m_frames[name] = frame;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(std::string_view name) const {
    auto found = m_frames.find(std::string(name));
    // The cache keeps its reference, so the returned pointer is borrowed; a caller that outlives a
    // removal needs its own.
    return found == m_frames.end() ? nullptr : found->second.get();
}

void SpriteFrameCache::removeSpriteFrameByName(std::string_view name) {
    // The sheet's name list and loaded mark stay; removing the sheet later simply finds nothing
    // under this name.
    m_frames.erase(std::string(name));
}

void SpriteFrameCache::removeSpriteFramesFromFile(std::string_view plistFile) {
    std::string fullPath = FileUtils::instance().fullPathForFilename(plistFile);
    // The lookup uses the resolved full path, so frames added from a dictionary are found only if
    // their sheet name equals that path.
    auto found = m_framesOfFile.find(fullPath);
    if (found == m_framesOfFile.end()) return;
    // The frames go first, because the list of names being walked lives in the entry erased next.
    for (const std::string& frameName : found->second) m_frames.erase(frameName);
    m_framesOfFile.erase(found);
    m_loadedFiles.erase(fullPath);
}

// All three containers are emptied together, so no sheet counts as loaded once its frames are
// gone.
void SpriteFrameCache::removeSpriteFrames() {
    m_frames.clear();
    m_framesOfFile.clear();
    m_loadedFiles.clear();
}

}  // namespace engine
