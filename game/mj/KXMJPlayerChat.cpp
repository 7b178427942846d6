// A seat's chat: the text bubble and the expression animation, both kept in the seat's nodes and reused.
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/Log.h"
#include "engine/render/Animation.h"
#include "engine/render/Label.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Actions.h"
#include "game/mj/KXMJPlayer.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"

namespace {

// Shows a seat's chat in the seat's own nodes: a text bubble refitted to each text, and one sprite
// that plays the frames of an expression. showChat swaps in a new label, measures it and only then
// sizes the bubble and places the label, so those steps depend on their order. showExpression
// gathers frames by name, takes the repeat count from expressionLoops and ends the run by hiding
// the sprite. When the nodes it needs are absent, a seat logs a warning and shows nothing.
constexpr const char* kBubble = "LiaoTiaoKuang";
constexpr const char* kBubbleLabel = "lable";
constexpr const char* kExpressionMark = "LiaoTiaoBiaoQing";
constexpr const char* kExpressionSprite = "spAnimation";
constexpr float kChatFontSize = 26.0f;
constexpr float kBubbleSeconds = 2.0f;
constexpr float kExpressionSeconds = 2.0f;

constexpr const char* kExpressionFormats[KXMJPlayer::kExpressionCount] = {
    "lihai%d.png", "smaile%d.png",    "zhiya%d.png", "happy%d.png", "huaixiao%d.png",
    "angry%d.png", "shihua%d.png",    "yun%d.png",   "fennu%d.png", "han%d.png",
    "se%d.png",    "shaoxiang%d.png", "sleep%d.png", "jiong%d.png", "touxiang%d.png"};

}  // namespace

std::string KXMJPlayer::expressionFrameName(int index, int frame) {
    if (index < 0 || index >= kExpressionCount) return {};
    // The longest format, "shaoxiang%d.png", needs 25 bytes with the widest int and the
    // terminator, so 40 is enough; a longer format must still fit.
    char name[40];
    std::snprintf(name, sizeof name, kExpressionFormats[index], frame);
    return name;
}

unsigned KXMJPlayer::expressionLoops(int frames) {
    if (frames <= 0) return 0;
    // The fraction is cut off: 5 frames last 0.8 s, 2 / 0.8 = 2.5 gives 2 plays, while 16 frames
    // last 2.56 s, and 0.78 is raised to 1.
    const double loops = kExpressionSeconds / (frames * double(kExpressionFrameSeconds));
    return loops > 1 ? unsigned(loops) : 1u;
}

void KXMJPlayer::showChat(const std::string& text) {
    engine::Node* bubble = child(kBubble);
    if (!bubble) {
        engine::Log::writef(engine::LogLevel::Warn, "KXMJPlayer: seat %d has no %s", m_viewIndex, kBubble);
        return;
    }
    bubble->setVisible(true);
    // Removed before the new one is added under the same name, or the texts would pile up in the
    // bubble.
    if (engine::Node* old = bubble->getChildByName(kBubbleLabel)) old->removeFromParent();
    engine::Label* label = engine::Label::createWithSystemFont(
        text, "", kChatFontSize, {}, engine::TextHAlignment::Left, engine::TextVAlignment::Top);
    // A text as wide as the wrap width wraps too, so that no bubble grows wider than it.
    if (label->getContentSize().width >= kChatWrapWidth)
        label =
            engine::Label::createWithSystemFont(text, "", kChatFontSize, {kChatWrapWidth, 0},
                                                engine::TextHAlignment::Left, engine::TextVAlignment::Top);
    // Anchored at its top left corner, so the position set below fixes the top of the text and
    // further lines grow downwards.
    label->setAnchorPoint({0, 1});
    label->setColor({10, 78, 39});
    bubble->addChild(label, 1, kBubbleLabel);
    const engine::Size size = label->getContentSize();
    bubble->setContentSize({size.width + 40, size.height + 20});
    const float height = bubble->getContentSize().height;
    // The 40 extra units of width are split 10 and 30; "Idex" 1 puts the narrow margin on the
    // left, other values put the wide one there.
    const bool nearLeft = utility::parseValue<int>(WidgetFun::getWidgetUserInfo(bubble, "Idex")) == 1;
    label->setPosition({nearLeft ? 10.0f : 30.0f, height - 5});
    WidgetFun::setVisibleByTime(m_seatNode, kBubble, kBubbleSeconds, false);
}

void KXMJPlayer::showExpression(int index) {
    if (index < 0 || index >= kExpressionCount) return;
    engine::SpriteFrameCache& cache = engine::SpriteFrameCache::instance();
    if (!cache.isSpriteFramesWithFileLoaded(kExpressionSheet))
        cache.addSpriteFramesWithFile(kExpressionSheet);
    std::vector<engine::SpriteFrame*> frames;
    // Numbering must start at 0 without gaps, since the first missing name ends the expression.
    for (int k = 0; k < kExpressionMaxFrames; ++k) {
        engine::SpriteFrame* frame = cache.getSpriteFrameByName(expressionFrameName(index, k));
        if (!frame) break;
        frames.push_back(frame);
    }
    // Without a first frame there is nothing to show and no sprite to make.
    if (frames.empty()) {
        engine::Log::writef(engine::LogLevel::Warn, "KXMJPlayer: no frames for expression %d", index);
        return;
    }
    // The mark only lends its parent and position; the sprite becomes its sibling.
    engine::Node* mark = child(kExpressionMark);
    engine::Node* parent = mark ? mark->getParent() : nullptr;
    if (!parent) {
        engine::Log::writef(engine::LogLevel::Warn, "KXMJPlayer: seat %d has no %s", m_viewIndex,
                            kExpressionMark);
        return;
    }
    auto* sprite = dynamic_cast<engine::Sprite*>(parent->getChildByName(kExpressionSprite));
    if (!sprite) {
        sprite = engine::Sprite::createWithSpriteFrame(frames.front());
        sprite->setPosition(mark->getPosition());
        parent->addChild(sprite, 1000, kExpressionSprite);
    }
    sprite->setVisible(true);
    // An earlier run still ends in a Hide, which would make the new expression vanish partway.
    sprite->stopAllActions();
    engine::Animation* animation = engine::Animation::createWithSpriteFrames(
        frames, kExpressionFrameSeconds, expressionLoops(int(frames.size())));
    animation->setRestoreOriginalFrame(true);
    engine::Animate* animate = engine::Animate::create(animation);
    if (!animate) return;
    sprite->runAction(engine::Sequence::create({animate, engine::Hide::create()}));
}
