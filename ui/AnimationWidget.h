// The frame-by-frame image player: frames from the sprite-frame cache or image files, named by a
// "prefix:first:last:suffix" pattern, stepped at a fixed interval by the per-frame update, with an
// optional start delay counted from creation and looping or stopping hidden after the last frame.
#pragma once

#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/render/SpriteFrame.h"
#include "ui/MaskSprite.h"

class AnimationWidget : public MaskSprite {
public:
    // A pattern never expands to more names than this (the rest is dropped with a log line).
    static constexpr int kMaxFrameNames = 256;
    static constexpr float kDefaultInterval = 1.0f / 60.0f;

    // An empty sprite that receives the per-frame update while it is in the running scene.
    static AnimationWidget* createAnimation();

    // The frame names of a pattern: prefix:first:last:suffix (a fifth part is accepted and ignored) gives
    // prefix + i + suffix for i = first..last; any other pattern gives none.
    static std::vector<std::string> getPlistName(const std::string& pattern);

    // Loads a sprite-frame sheet into the engine's sprite-frame cache.
    void addPlist(const std::string& plistFile, const std::string& imageFile);
    // A frame known to the sprite-frame cache is cached; any other name is kept as an image file.
    void addFrame(const std::string& name);
    // The cached frames, or the file frames when there are none cached.
    int getFrameCout() const;
    // Shows frame index (cached frames first, else file frames); out of range changes nothing on screen.
    void setActFrame(int index);
    int getActFrame() const { return m_currentFrame; }

    // Starts the animation of a pattern; a name without frames is shown as one image. seconds > 0 spreads
    // the frames over that time, otherwise the interval stays as set.
    void runFrames(const std::string& name, float seconds);
    const std::string& getRunningName() const { return m_animationName; }

    void setIntervalTime(float seconds) { m_interval = seconds; }
    float getIntervalTime() const { return m_interval; }
    void setLoop(bool loop) { m_loop = loop; }
    void setDelayTime(float seconds) { m_delay = seconds; }

    void update(float dt) override;

protected:
    AnimationWidget() = default;

private:
    void clearFrames();

    float m_interval = kDefaultInterval;
    float m_frameClock = 0;
    std::string m_animationName;
    bool m_loop = true;
    int m_currentFrame = 0;
    std::vector<engine::RefPtr<engine::SpriteFrame>> m_cachedFrames;
    std::vector<std::string> m_fileFrames;
    float m_delay = 0;
    float m_delayClock = 0;
};
