// Screen scaling: the layouts are designed at the use size (script values "UseWidth" and "UseHeight"), the
// window has its own size; WindowInfo converts between the two. One instance, main thread only.
#pragma once

#include "engine/Geometry.h"
#include "ui/FvSingleton.h"

namespace engine {
class Node;
}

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

    // Node scaling (a null node is left alone). changWidthScale: x scale := getChangeWidthScale().
    void changWidthScale(engine::Node* node) const;
    // Stretches a layout made at the use size to the window: (win.w / use.w, win.h / use.h).
    void changWinSize(engine::Node* node) const;
    // Undoes the stretch for one subtree: (use.w / win.w, use.h / win.h).
    void BackWinSize(engine::Node* node) const;
    // y scale := s = (use.h / win.h) / (use.w / win.w); then with h the content height, mode 1 moves the
    // node up and mode 2 down by the integer part of (1 - s) * h / 2, a mode beyond +-10 moves it up by
    // mode * (1 - s), other modes leave it.
    void BackWinSizeX(engine::Node* node, int mode) const;
    // x scale := s = (use.w / win.w) / (use.h / win.h); then mode 1 moves the node left and mode 2 down by
    // the integer part of (1 - s) * h / 2 (h the content height), a mode beyond +-10 moves it up by
    // mode * (1 - s), other modes leave it.
    void BackWinSizeY(engine::Node* node, int mode) const;

    void setShowSize(engine::Size size) { m_showSize = size; }
    engine::Size getShowSize() const { return m_showSize; }

    // Nothing to release: the screens own themselves.
    void delScence() {}

private:
    engine::Size m_useSize;
    engine::Size m_showSize;
    engine::Size m_winSize;
};
