// Frame animations (sprite frames with delays, loops, restoring the original frame), their cache, and the
// Animate action that plays one on a sprite.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/render/SpriteFrame.h"
#include "engine/scene/Action.h"

namespace engine {

class Sprite;

class AnimationFrame : public Ref {
public:
    static AnimationFrame* create(SpriteFrame* frame, float delayUnits = 1);  // autoreleased
    SpriteFrame* getSpriteFrame() const { return m_frame.get(); }
    float getDelayUnits() const { return m_delayUnits; }

protected:
    AnimationFrame() = default;

private:
    RefPtr<SpriteFrame> m_frame;
    float m_delayUnits = 1;
};

class Animation : public Ref {
public:
    static Animation* create();
    // delayPerUnit: seconds per frame; loops: times played by one Animate (0 counts as 1).
    static Animation* createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit = 0,
                                             unsigned loops = 1);

    void addSpriteFrame(SpriteFrame* frame);
    // The whole image as a frame; false (logged) when it cannot be loaded.
    bool addSpriteFrameWithFile(std::string_view filename);
    // A frame from the sprite-frame cache; false (logged) when unknown.
    bool addSpriteFrameWithName(std::string_view frameName);

    void setDelayPerUnit(float seconds) { m_delayPerUnit = seconds > 0 ? seconds : 0; }
    float getDelayPerUnit() const { return m_delayPerUnit; }
    void setLoops(unsigned loops) { m_loops = loops > 0 ? loops : 1; }
    unsigned getLoops() const { return m_loops; }
    // Whether Animate puts the sprite's frame from before the animation back when it ends.
    void setRestoreOriginalFrame(bool restore) { m_restoreOriginalFrame = restore; }
    bool getRestoreOriginalFrame() const { return m_restoreOriginalFrame; }

    const std::vector<RefPtr<AnimationFrame>>& getFrames() const { return m_frames; }
    float getTotalDelayUnits() const { return m_totalDelayUnits; }
    // The seconds of one loop.
    float getDuration() const { return m_totalDelayUnits * m_delayPerUnit; }

protected:
    Animation() = default;

private:
    std::vector<RefPtr<AnimationFrame>> m_frames;
    float m_delayPerUnit = 0;
    float m_totalDelayUnits = 0;
    unsigned m_loops = 1;
    bool m_restoreOriginalFrame = false;
};

// Named animations for the program's lifetime.
class AnimationCache {
public:
    static AnimationCache& instance();
    void addAnimation(Animation* animation, const std::string& name);
    Animation* getAnimation(std::string_view name) const;  // nullptr when unknown
    void removeAnimation(std::string_view name);
    void removeAllAnimations() { m_animations.clear(); }

private:
    AnimationCache() = default;
    std::unordered_map<std::string, RefPtr<Animation>> m_animations;
};

// Shows the animation's frames on a Sprite target over the animation's duration times its loops. On a
// target that is not a sprite it only takes its time (logged).
class Animate : public ActionInterval {
public:
    static Animate* create(Animation* animation);  // nullptr (logged) for no animation or no frames

    Animation* getAnimation() const { return m_animation.get(); }
    // The index of the frame shown last, -1 before the first.
    int getCurrentFrameIndex() const { return m_currentFrame; }

    Animate* clone() const override;
    Animate* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    explicit Animate(Animation* animation);

private:
    RefPtr<Animation> m_animation;
    std::vector<float> m_splitTimes;  // start of each frame in [0, 1) of one loop
    RefPtr<SpriteFrame> m_originalFrame;
    Sprite* m_sprite = nullptr;
    int m_currentFrame = -1;
    unsigned m_executedLoops = 0;
};

}  // namespace engine
