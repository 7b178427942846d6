// Texture upload and parameters, and the texture cache.
#include "engine/render/Texture.h"

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/render/GL.h"
#include "engine/render/GLRenderer.h"

namespace engine {

// The creation reference passes to the autorelease pool, so a caller that wants to keep the
// texture must retain it. On failure that reference is released at once, which also destroys the
// half-made object.
Texture2D* Texture2D::createWithImage(const Image& image) {
    auto* texture = new Texture2D();
    if (!texture->initWithImage(image)) {
        texture->release();
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

Texture2D::~Texture2D() {
    GLRenderer& renderer = GLRenderer::instance();
    // A name is valid only in the context generation that made it. After a context change the same
    // number may belong to another texture, so a stale name is dropped without a GL call.
    if (m_name != 0 && renderer.hasContext() && m_generation == renderer.contextGeneration()) {
        GLuint name = m_name;
        glDeleteTextures(1, &name);
    }
}

// The pixels are copied, so the image may go away afterwards. With a context they are uploaded at
// once, which leaves this texture bound; without one they wait in m_pendingPixels for the first
// bind().
bool Texture2D::initWithImage(const Image& image) {
    if (image.empty()) {
        Log::write(LogLevel::Warn, "Texture2D: refused an empty image");
        return false;
    }
    m_width = image.width();
    m_height = image.height();
    m_pendingPixels = image.pixels();
    if (GLRenderer::instance().hasContext()) bind();
    return true;
}

// Ask before bind() or prepare(): an upload takes on the current generation, after which the
// texture no longer counts as stale.
bool Texture2D::hasContent() const {
    bool stale = m_name != 0 && m_generation != GLRenderer::instance().contextGeneration();
    return !stale || !m_sourcePath.empty();
}

bool Texture2D::bind() {
    GLRenderer& renderer = GLRenderer::instance();
    if (!renderer.hasContext()) return false;
    if (m_name != 0 && m_generation != renderer.contextGeneration()) {
        // The name died with its context; the file (when there is one) gives the pixels again.
        m_name = 0;
        Image image;
        // The sides must still match, because the upload below uses the stored m_width and
        // m_height. With a smaller file on disk, glTexImage2D would read past the end of the new
        // pixels.
        if (!m_sourcePath.empty() && image.initWithImageFile(m_sourcePath) && image.width() == m_width &&
            image.height() == m_height) {
            m_pendingPixels = std::move(image.pixels());
        }
    }
    // Reached with no name both on first use and after a context change, so one upload path serves
    // both.
    if (m_name == 0) {
        m_generation = renderer.contextGeneration();
        GLuint name = 0;
        glGenTextures(1, &name);
        m_name = name;
        glBindTexture(GL_TEXTURE_2D, m_name);
        // RGBA rows are a multiple of four bytes (3 pixels are 12 bytes), so this alignment adds
        // no padding. It is set here because other uploads may have left a different value in this
        // global state.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // A null pointer still allocates storage of the right size, but its contents are undefined
        // until someone fills it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     m_pendingPixels.empty() ? nullptr : m_pendingPixels.data());
        // The pixels live on the GPU from now on; keeping a copy would double the memory of every texture.
        m_pendingPixels.clear();
        // clear() keeps the capacity, so this asks for the memory back: 4 MiB for a 1024 x 1024
        // texture.
        m_pendingPixels.shrink_to_fit();
        // Parameters belong to the GL texture object, so a new name needs them set again while it
        // is bound. GL's default minifying filter expects mipmaps.
        applyParameters();
        return true;
    }
    glBindTexture(GL_TEXTURE_2D, m_name);
    return true;
}

unsigned Texture2D::prepare() {
    GLRenderer& renderer = GLRenderer::instance();
    if (!renderer.hasContext()) return 0;
    // A live name is returned without touching the binding; only the upload path through bind()
    // changes it.
    if (m_name != 0 && m_generation == renderer.contextGeneration()) return m_name;
    return bind() ? m_name : 0;
}

void Texture2D::setTexParameters(const TexParams& params) {
    // The wrap and filter rules work on a copy, so texParameters() reports what is in force, not
    // what was asked for. Repeat on both axes of a 100 x 64 texture ends as clamp on both, since
    // one odd side is enough.
    TexParams accepted = params;
    if (!isPowerOfTwo()) {
        auto needsPowerOfTwo = [](unsigned wrap) { return wrap == GL_REPEAT || wrap == GL_MIRRORED_REPEAT; };
        if (needsPowerOfTwo(accepted.wrapS) || needsPowerOfTwo(accepted.wrapT)) {
            Log::writef(LogLevel::Warn,
                        "Texture2D: repeat wrap needs power-of-two sides, not %dx%d; clamping", m_width,
                        m_height);
            if (needsPowerOfTwo(accepted.wrapS)) accepted.wrapS = GL_CLAMP_TO_EDGE;
            if (needsPowerOfTwo(accepted.wrapT)) accepted.wrapT = GL_CLAMP_TO_EDGE;
        }
    }
    // No mipmaps are generated, so a mipmap filter would sample an incomplete texture (black).
    if (accepted.minFilter != GL_LINEAR && accepted.minFilter != GL_NEAREST) accepted.minFilter = GL_LINEAR;
    m_params = accepted;
    // Without a live name the values are just stored; bind() applies them when it uploads.
    if (m_name != 0 && GLRenderer::instance().hasContext() &&
        m_generation == GLRenderer::instance().contextGeneration()) {
        glBindTexture(GL_TEXTURE_2D, m_name);
        applyParameters();
    }
}

void Texture2D::setAntiAliasTexParameters() {
    // The wrap modes are carried over, so switching the filter leaves them as they were.
    setTexParameters({GL_LINEAR, GL_LINEAR, m_params.wrapS, m_params.wrapT});
}

void Texture2D::setAliasTexParameters() {
    setTexParameters({GL_NEAREST, GL_NEAREST, m_params.wrapS, m_params.wrapT});
}

void Texture2D::applyParameters() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(m_params.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(m_params.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(m_params.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(m_params.wrapT));
}

TextureCache& TextureCache::instance() {
    static TextureCache cache;
    return cache;
}

// A key stored as given wins over a file lookup, so callers' own keys work without a file. A key
// that matches neither comes back unchanged and simply misses in the map.
std::string TextureCache::resolveKey(std::string_view key) const {
    if (m_textures.count(std::string(key))) return std::string(key);
    std::string fullPath = FileUtils::instance().fullPathForFilename(key);
    return fullPath.empty() ? std::string(key) : fullPath;
}

Texture2D* TextureCache::addImage(std::string_view filename) {
    std::string fullPath = FileUtils::instance().fullPathForFilename(filename);
    if (fullPath.empty()) {
        Log::writef(LogLevel::Warn, "TextureCache: no image file %.*s", static_cast<int>(filename.size()),
                    filename.data());
        return nullptr;
    }
    // Keyed by full path, so different spellings that resolve to one file share a texture. The
    // returned pointer is borrowed from the cache.
    auto found = m_textures.find(fullPath);
    if (found != m_textures.end()) return found->second.get();
    Image image;
    if (!image.initWithImageFile(fullPath)) return nullptr;
    Texture2D* texture = addImage(image, fullPath);
    // The source path lets bind() reload the pixels after a context change. Textures added from an
    // image under a caller's key do not get one here.
    if (texture) texture->setSourcePath(fullPath);
    return texture;
}

Texture2D* TextureCache::addImage(const Image& image, const std::string& key) {
    Texture2D* texture = Texture2D::createWithImage(image);
    if (!texture) return nullptr;
    m_textures[key] = texture;
    return texture;
}

Texture2D* TextureCache::getTextureForKey(std::string_view key) const {
    auto found = m_textures.find(resolveKey(key));
    return found == m_textures.end() ? nullptr : found->second.get();
}

void TextureCache::removeTextureForKey(std::string_view key) {
    m_textures.erase(resolveKey(key));
}

// A linear search by pointer. Entries are created with a texture of their own, so at most one
// matches, and returning right after the erase avoids using the invalid iterator.
void TextureCache::removeTexture(Texture2D* texture) {
    for (auto it = m_textures.begin(); it != m_textures.end(); ++it) {
        if (it->second.get() == texture) {
            m_textures.erase(it);
            return;
        }
    }
}

void TextureCache::removeUnusedTextures() {
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        // One reference is the cache's own; an autoreleased new texture still counts its pool reference.
        Texture2D* texture = it->second.get();
        bool pooled = AutoreleasePool::instance().contains(texture);
        // A texture just made by addImage counts 2 (cache and pool) and is dropped; with a sprite
        // holding it too it counts 3 and stays.
        if (texture->referenceCount() == (pooled ? 2u : 1u)) {
            it = m_textures.erase(it);
        } else {
            ++it;
        }
    }
}

void TextureCache::removeAllTextures() {
    m_textures.clear();
}

}  // namespace engine
