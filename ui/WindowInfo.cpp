// Screen scaling between the design size of the layouts and the window.
#include "ui/WindowInfo.h"

#include <cmath>

#include "engine/Director.h"
#include "engine/scene/Node.h"
#include "ui/ScriptFloat.h"
#include "ui/Utility.h"

// Converts between the size the layouts are designed at and the size of the window. The
// constructor calls init, which captures both sizes, and the scales, positions and node changes
// are computed from these two members. A window that is resized later has no effect here until
// init runs again.
WindowInfo::WindowInfo() {
    init();
}

void WindowInfo::init() {
    std::optional<float> width = utility::findScriptFloat("UseWidth");
    std::optional<float> height = utility::findScriptFloat("UseHeight");
    // NaN already fails the > 0 tests; isfinite is there for infinity, which would pass them and
    // leave scales of zero or infinity.
    if (width && height && *width > 0 && *height > 0 && std::isfinite(*width) && std::isfinite(*height)) {
        m_useSize = {*width, *height};
    } else {
        m_useSize = kFallbackUseSize;
        utility::log("WindowInfo: UseWidth or UseHeight missing, using %.0f x %.0f", m_useSize.width,
                     m_useSize.height);
    }
    // The director keeps its window size positive, so only the use size needs a fallback.
    m_winSize = engine::Director::instance().winSize();
}

float WindowInfo::getChangeWidthScale() const {
    // A use size of 1280 x 720 in a 1280 x 960 window gives 1.778 / 1.333 = 1.333;
    // getChangeHeightScale gives the reciprocal, 0.75.
    return (m_useSize.width / m_useSize.height) / (m_winSize.width / m_winSize.height);
}

float WindowInfo::getChangeHeightScale() const {
    return (m_useSize.height / m_useSize.width) / (m_winSize.height / m_winSize.width);
}

engine::Vec2 WindowInfo::getRealPos(engine::Vec2 point) const {
    return {point.x * m_winSize.width / m_useSize.width, point.y * m_winSize.height / m_useSize.height};
}

engine::Size WindowInfo::getRealSize(engine::Size size) const {
    return {size.width * m_winSize.width / m_useSize.width,
            size.height * m_winSize.height / m_useSize.height};
}

void WindowInfo::changWidthScale(engine::Node* node) const {
    if (node) node->setScaleX(getChangeWidthScale());
}

void WindowInfo::changWinSize(engine::Node* node) const {
    if (node) node->setScale(m_winSize.width / m_useSize.width, m_winSize.height / m_useSize.height);
}

void WindowInfo::BackWinSize(engine::Node* node) const {
    if (node) node->setScale(m_useSize.width / m_winSize.width, m_useSize.height / m_winSize.height);
}

void WindowInfo::BackWinSizeX(engine::Node* node, int mode) const {
    if (!node) return;
    float scale = (m_useSize.height / m_winSize.height) / (m_useSize.width / m_winSize.width);
    node->setScaleY(scale);
    // In a 1280 x 960 window with the fallback use size, scale is 0.75, so a content height of 100
    // gives 12.5, cut to 12; mode 20 moves by 20 * 0.25 = 5 instead.
    float shift = std::trunc((1 - scale) * node->getContentSize().height * 0.5f);
    if (mode == 1)
        node->setPositionY(node->getPositionY() + shift);
    else if (mode == 2)
        node->setPositionY(node->getPositionY() - shift);
    else if (mode > 10 || mode < -10)
        node->setPositionY(node->getPositionY() + static_cast<float>(mode) * (1 - scale));
}

void WindowInfo::BackWinSizeY(engine::Node* node, int mode) const {
    if (!node) return;
    // The reciprocal of the scale in BackWinSizeX: 1.333 for the same window. 1 - scale is then
    // negative, which reverses the direction of the moves below.
    float scale = (m_useSize.width / m_winSize.width) / (m_useSize.height / m_winSize.height);
    node->setScaleX(scale);
    float shift = std::trunc((1 - scale) * node->getContentSize().height * 0.5f);
    if (mode == 1)
        node->setPositionX(node->getPositionX() - shift);
    else if (mode == 2)
        node->setPositionY(node->getPositionY() - shift);
    else if (mode > 10 || mode < -10)
        node->setPositionY(node->getPositionY() + static_cast<float>(mode) * (1 - scale));
}
