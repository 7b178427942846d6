// Frame animations and the Animate action.
#include "engine/render/Animation.h"

#include <algorithm>
#include <cmath>

#include "engine/Log.h"
#include "engine/render/Sprite.h"

namespace engine {

// Builds frame animations, keeps them by name and plays them on sprites. An Animation gathers
// frames and sums their delay units; Animate turns those units into start times within one loop,
// and update() maps the action's progress from 0 to 1 onto a frame index. startWithTarget() has to
// run before update() shows anything, and stop() ends the link to the sprite. The create functions
// return autoreleased objects, so a caller that wants to keep one must hold a reference.
AnimationFrame* AnimationFrame::create(SpriteFrame* frame, float delayUnits) {
    if (!frame) return nullptr;
    auto* animationFrame = new AnimationFrame();
    animationFrame->m_frame = frame;
    animationFrame->m_delayUnits = delayUnits > 0 ? delayUnits : 1;
    animationFrame->autorelease();
    return animationFrame;
}

Animation* Animation::create() {
    auto* object = new Animation();
    object->autorelease();
    return object;
}

Animation* Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit,
                                             unsigned loops) {
    Animation* animation = create();
    for (SpriteFrame* frame : frames) animation->addSpriteFrame(frame);
    animation->setDelayPerUnit(delayPerUnit);
    animation->setLoops(loops);
    return animation;
}

void Animation::addSpriteFrame(SpriteFrame* frame) {
    AnimationFrame* animationFrame = AnimationFrame::create(frame);
    // A null frame is skipped here, so m_totalDelayUnits counts stored frames alone.
    if (!animationFrame) return;
    m_frames.emplace_back(animationFrame);
    m_totalDelayUnits += animationFrame->getDelayUnits();
}

bool Animation::addSpriteFrameWithFile(std::string_view filename) {
    SpriteFrame* frame = SpriteFrame::createWithFile(filename);
    if (!frame) return false;
    addSpriteFrame(frame);
    return true;
}

bool Animation::addSpriteFrameWithName(std::string_view frameName) {
    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName);
    if (!frame) {
        Log::writef(LogLevel::Warn, "Animation: no sprite frame %.*s", static_cast<int>(frameName.size()),
                    frameName.data());
        return false;
    }
    addSpriteFrame(frame);
    return true;
}

AnimationCache& AnimationCache::instance() {
    static AnimationCache cache;
    return cache;
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name) {
    // A name already in use gets the new animation in place of the old; null leaves the entry as
    // it was.
    if (animation) m_animations[name] = animation;
}

Animation* AnimationCache::getAnimation(std::string_view name) const {
    auto found = m_animations.find(std::string(name));
    return found == m_animations.end() ? nullptr : found->second.get();
}

void AnimationCache::removeAnimation(std::string_view name) {
    m_animations.erase(std::string(name));
}

Animate* Animate::create(Animation* animation) {
    // The constructor reads the animation in its initialiser list, so null has to be stopped
    // before it.
    if (!animation || animation->getFrames().empty()) {
        Log::write(LogLevel::Warn, "Animate: refused an animation without frames");
        return nullptr;
    }
    auto* animate = new Animate(animation);
    animate->autorelease();
    return animate;
}

// Duration and start times are fixed here, so later changes to the animation's delay or loops do
// not alter the duration. Four frames of one unit at 0.1 seconds and 3 loops last 1.2 seconds,
// with starts at 0, 0.25, 0.5 and 0.75.
Animate::Animate(Animation* animation)
    : ActionInterval(animation->getDuration() * static_cast<float>(animation->getLoops())),
      m_animation(animation) {
    float total = animation->getTotalDelayUnits();
    float accumulated = 0;
    for (const auto& frame : animation->getFrames()) {
        m_splitTimes.push_back(total > 0 ? accumulated / total : 0);
        accumulated += frame->getDelayUnits();
    }
}

Animate* Animate::clone() const {
    // The copy shares the same Animation but starts with fresh playing state.
    return Animate::create(m_animation.get());
}

Animate* Animate::reverse() const {
    std::vector<SpriteFrame*> frames;
    for (auto it = m_animation->getFrames().rbegin(); it != m_animation->getFrames().rend(); ++it) {
        frames.push_back((*it)->getSpriteFrame());
    }
    Animation* reversed =
        Animation::createWithSpriteFrames(frames, m_animation->getDelayPerUnit(), m_animation->getLoops());
    reversed->setRestoreOriginalFrame(m_animation->getRestoreOriginalFrame());
    return Animate::create(reversed);
}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_sprite = dynamic_cast<Sprite*>(target);
    if (!m_sprite && target)
        Log::write(LogLevel::Warn, "Animate: the target is not a sprite; no frames are shown");
    m_originalFrame.reset();
    // Saved before the first update() replaces it. stop() asks for the setting again, so both the
    // setting and a saved frame are needed for a restore.
    if (m_sprite && m_animation->getRestoreOriginalFrame()) m_originalFrame = m_sprite->getSpriteFrame();
    m_currentFrame = -1;
    m_executedLoops = 0;
}

void Animate::stop() {
    if (m_sprite && m_animation->getRestoreOriginalFrame() && m_originalFrame)
        m_sprite->setSpriteFrame(m_originalFrame.get());
    // Makes a later update() return at once, and a second stop() restore nothing.
    m_sprite = nullptr;
    m_originalFrame.reset();
    ActionInterval::stop();
}

void Animate::update(float t) {
    if (!m_sprite) return;
    const auto& frames = m_animation->getFrames();
    unsigned loops = m_animation->getLoops();
    float within = t;
    if (t < 1.0f) {
        // With four equal frames and 2 loops, t = 0.625 gives 1.25: loop 1, 0.25 into it.
        // upper_bound finds the start 0.5 at index 2, so frame 1 is shown.
        float scaled = t * static_cast<float>(loops);
        auto loop = static_cast<unsigned>(scaled);
        // A new loop starts from its first frame again.
        if (loop > m_executedLoops) {
            m_executedLoops = loop;
            m_currentFrame = -1;
        }
        within = std::fmod(scaled, 1.0f);
    }
    // At t = 1 the remainder would be 0 and bring back the first frame, so the end is fixed to the
    // last one.
    int index = static_cast<int>(frames.size()) - 1;
    if (t < 1.0f) {
        auto upper = std::upper_bound(m_splitTimes.begin(), m_splitTimes.end(), within);
        index = static_cast<int>(upper - m_splitTimes.begin()) - 1;
        index = std::clamp(index, 0, static_cast<int>(frames.size()) - 1);
    }
    // Spares the sprite a repeated set while progress stays within one frame.
    if (index == m_currentFrame) return;
    m_currentFrame = index;
    m_sprite->setSpriteFrame(frames[static_cast<std::size_t>(index)]->getSpriteFrame());
}

}  // namespace engine
