// Frame animation: pattern expansion, frame selection and the per-frame stepping.
#include "ui/AnimationWidget.h"

#include <algorithm>

#include "ui/Utility.h"

// Plays a numbered series of images on one sprite. runFrames expands a pattern into names, sorts
// them into cached frames and image files, and shows the first; update then advances the index as
// time passes and shows the next through setActFrame. Sheets must be loaded with addPlist before
// runFrames, since a name is looked up in the sprite-frame cache once, when it is added.
AnimationWidget* AnimationWidget::createAnimation() {
    auto* animation = new AnimationWidget();
    animation->autorelease();
    animation->scheduleUpdate();
    return animation;
}

// "walk:1:3:.png" gives walk1.png, walk2.png and walk3.png, the numbers without leading zeros. A
// last number below the first gives no names, which runFrames treats like a plain image name.
std::vector<std::string> AnimationWidget::getPlistName(const std::string& pattern) {
    std::vector<std::string> parts = utility::split(pattern, ":");
    std::vector<std::string> names;
    if (parts.size() != 4 && parts.size() != 5) return names;
    int first = utility::parseValue<int>(parts[1]);
    int last = utility::parseValue<int>(parts[2]);
    // Counted in 64 bits: first and last may be any int.
    long long count = static_cast<long long>(last) - first + 1;
    if (count <= 0) return names;
    if (count > kMaxFrameNames) {
        utility::log("AnimationWidget: %s names %lld frames, keeping the first %d", pattern.c_str(), count,
                     kMaxFrameNames);
        count = kMaxFrameNames;
    }
    names.reserve(static_cast<size_t>(count));
    // first + index is computed in 64 bits too, so a range that starts near the largest int
    // doesn't overflow.
    for (long long index = 0; index < count; ++index)
        names.push_back(parts[0] + std::to_string(first + index) + parts[3]);
    return names;
}

void AnimationWidget::addPlist(const std::string& plistFile, const std::string& imageFile) {
    engine::SpriteFrameCache::instance().addSpriteFramesWithFile(plistFile, imageFile);
}

void AnimationWidget::addFrame(const std::string& name) {
    if (engine::SpriteFrame* frame = engine::SpriteFrameCache::instance().getSpriteFrameByName(name))
        m_cachedFrames.emplace_back(frame);
    else
        m_fileFrames.push_back(name);
}

int AnimationWidget::getFrameCout() const {
    if (!m_cachedFrames.empty()) return static_cast<int>(m_cachedFrames.size());
    return static_cast<int>(m_fileFrames.size());
}

// The index is stored even when it matches no frame. After setActFrame(-1) the next step in update
// therefore lands on frame 0.
void AnimationWidget::setActFrame(int index) {
    m_currentFrame = index;
    if (index < 0) return;
    auto position = static_cast<size_t>(index);
    if (position < m_cachedFrames.size()) {
        setSpriteFrame(m_cachedFrames[position].get());
    } else if (position < m_fileFrames.size()) {
        if (!setTexture(m_fileFrames[position]))
            utility::log("AnimationWidget: frame image %s cannot be loaded", m_fileFrames[position].c_str());
    }
}

void AnimationWidget::clearFrames() {
    m_cachedFrames.clear();
    m_fileFrames.clear();
}

// An empty name leaves the running animation untouched. Neither clock is reset here, so a start
// delay that has already passed isn't waited for again.
void AnimationWidget::runFrames(const std::string& name, float seconds) {
    if (name.empty()) return;
    m_animationName = name;
    clearFrames();
    std::vector<std::string> names = getPlistName(name);
    if (names.empty()) {
        if (!setTexture(name)) utility::log("AnimationWidget: image %s cannot be loaded", name.c_str());
        return;
    }
    for (const std::string& frameName : names) addFrame(frameName);
    setActFrame(0);
    setVisible(true);
    // The list isn't empty here, so the division is sound: 2 seconds over 4 names gives 0.5
    // seconds a frame.
    if (seconds > 0) m_interval = seconds / static_cast<float>(names.size());
}

void AnimationWidget::update(float dt) {
    m_delayClock += dt;
    if (m_delayClock < m_delay) {
        setVisible(false);
        return;
    }
    m_frameClock += dt;
    // At most one frame is advanced per update. Time beyond the interval is dropped when the clock
    // returns to zero, so a long dt slows the animation instead of skipping frames.
    if (m_frameClock < m_interval) return;
    int count = getFrameCout();
    if (count == 0) return;
    setVisible(true);
    m_frameClock = 0;
    // Past the end the index stays at the count (never overflowing however long a stopped one lives).
    m_currentFrame = std::min(m_currentFrame + 1, count);
    // With three frames the index runs 0, 1, 2, 3. At 3 a looping animation goes back to 0, while
    // a stopped one stays at 3 and resumes from 0 if looping is switched on later.
    if (m_currentFrame < count) {
        setActFrame(m_currentFrame);
    } else if (m_loop) {
        setActFrame(0);
    } else {
        // Undoes the setVisible(true) above within the same update, so a finished animation stays
        // hidden.
        setVisible(false);
    }
}
