// Screen scaling: the layouts are designed at the use size (script values "UseWidth" and "UseHeight"), the
// window has its own size; WindowInfo converts between the two. One instance, main thread only.
#pragma once

#include "engine/Geometry.h"
#include "ui/FvSingleton.h"

class WindowInfo : public FvSingleton<WindowInfo> {
public:
    // The size used when "UseWidth" or "UseHeight" is absent or not positive.
    static constexpr engine::Size kFallbackUseSize{1280, 720};

    WindowInfo();

    // Reads the use size and captures the director's window size. A missing or non-positive use size
    // falls back to 1280 x 720 with a log line, so that no scale below divides by zero.
    void init();

    engine::Size getUseSize() const { return m_useSize; }
    engine::Size getWinSize() const { return m_winSize; }
    // Half of the use size.
    engine::Vec2 getCenter() const { return {m_useSize.width / 2, m_useSize.height / 2}; }
    // (use.w / use.h) / (win.w / win.h).
    float getChangeWidthScale() const;
    // (use.h / use.w) / (win.h / win.w).
    float getChangeHeightScale() const;
    // x times win.w / use.w, y times win.h / use.h.
    engine::Vec2 getRealPos(engine::Vec2 point) const;
    engine::Size getRealSize(engine::Size size) const;

    void setShowSize(engine::Size size) { m_showSize = size; }
    engine::Size getShowSize() const { return m_showSize; }

    // Nothing to release: the screens own themselves.
    void delScence() {}

private:
    engine::Size m_useSize;
    engine::Size m_showSize;
    engine::Size m_winSize;
};
