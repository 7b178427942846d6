// GPU textures and the texture cache. Without a GL context (the null backend) a texture keeps its size and
// pixels and is uploaded when a context exists at first bind; drawing is skipped, so nothing else changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Ref.h"
#include "engine/render/Image.h"

namespace engine {

// Sampling parameters, in GL enum values (GL_LINEAR, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_REPEAT, ...).
struct TexParams {
    unsigned minFilter;
    unsigned magFilter;
    unsigned wrapS;
    unsigned wrapT;
};

class Texture2D : public Ref {
public:
    static Texture2D* createWithImage(const Image& image);  // autoreleased; nullptr for an empty image

    bool initWithImage(const Image& image);

    int pixelsWide() const { return m_width; }
    int pixelsHigh() const { return m_height; }
    Size contentSize() const { return {static_cast<float>(m_width), static_cast<float>(m_height)}; }
    bool isPowerOfTwo() const { return Image::isPowerOfTwo(m_width) && Image::isPowerOfTwo(m_height); }

    // GL_REPEAT (and GL_MIRRORED_REPEAT) need power-of-two sides in OpenGL ES 2.0: for any other size the
    // wrap falls back to GL_CLAMP_TO_EDGE with a log line. No mipmaps are made, so a mipmap minifying
    // filter becomes GL_LINEAR.
    void setTexParameters(const TexParams& params);
    const TexParams& texParameters() const { return m_params; }
    void setAntiAliasTexParameters();  // linear filtering
    void setAliasTexParameters();      // nearest filtering (pixel art, char maps)

    // Binds to the active unit, uploading first when needed; false without a GL context. A texture
    // uploaded to a context that is gone is uploaded again: from its image file when it has one, else
    // it stays empty until its owner refills it (see hasContent).
    bool bind();
    // The GL name for drawing, uploading first when needed (without disturbing the binding otherwise);
    // 0 without a context.
    unsigned prepare();
    unsigned name() const { return m_name; }
    // False when the pixels were lost with an old context and no file can bring them back.
    bool hasContent() const;
    // The image file the texture was loaded from ("" for generated textures).
    const std::string& sourcePath() const { return m_sourcePath; }
    void setSourcePath(const std::string& path) { m_sourcePath = path; }

protected:
    Texture2D() = default;
    ~Texture2D() override;

private:
    void applyParameters();

    unsigned m_name = 0;
    unsigned m_generation = 0;
    std::string m_sourcePath;
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pendingPixels;
    TexParams m_params{0x2601 /*GL_LINEAR*/, 0x2601, 0x812F /*GL_CLAMP_TO_EDGE*/, 0x812F};
};

// The process-wide cache of textures by key (the full path of an image file, or a caller's key).
class TextureCache {
public:
    static TextureCache& instance();

    // The texture for an image file found through the search paths, decoded once; nullptr (logged) when
    // the file is missing or not an image.
    Texture2D* addImage(std::string_view filename);
    // A texture from a decoded image, stored under key (an existing texture of that key is replaced).
    Texture2D* addImage(const Image& image, const std::string& key);

    // The texture stored under key (a file name is resolved to its full path first), or nullptr.
    Texture2D* getTextureForKey(std::string_view key) const;
    void removeTextureForKey(std::string_view key);
    void removeTexture(Texture2D* texture);
    // Drops the textures nobody else holds.
    void removeUnusedTextures();
    void removeAllTextures();
    std::size_t size() const { return m_textures.size(); }

private:
    TextureCache() = default;
    std::string resolveKey(std::string_view key) const;

    std::unordered_map<std::string, RefPtr<Texture2D>> m_textures;
};

}  // namespace engine
