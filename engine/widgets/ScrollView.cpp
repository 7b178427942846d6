// Scroll view dragging, inertia and bounce.
#include "engine/widgets/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Slides one inner container between minimumPosition and (0, 0). Touches on the view itself and
// touches intercepted from widgets inside feed the same three handlers, which track a drag and, at
// release, choose between bouncing back and inertia. The update method then advances the timed
// scroll, the inertia or the bounce, and also the clock that stamps the drag's moves. Every
// position change calls onScrolled first and then fires Scrolling, so subclasses react before the
// listener does.
constexpr float kResistance = 0.5f;      // share of a drag applied past the bounds
constexpr float kDeceleration = 4.0f;    // per second, exponential, for the release speed
constexpr float kStopSpeed = 10.0f;      // points per second below which inertia ends
constexpr float kBounceRate = 12.0f;     // per second, exponential approach to the bound
constexpr float kVelocityWindow = 0.1f;  // seconds of moves that set the release speed
}  // namespace

ScrollView* ScrollView::create() {
    auto* view = new ScrollView();
    view->autorelease();
    return view;
}

ScrollView::ScrollView() {
    m_inner = Layout::create();
    // Node::addChild is named outright because this class's own addChild would put the container
    // into itself.
    Node::addChild(m_inner, 0, InvalidTag);
    setClippingEnabled(true);
    setTouchEnabled(true);
}

void ScrollView::addChild(Node* child, int localZOrder, int tag) {
    m_inner->addChild(child, localZOrder, tag);
}

void ScrollView::removeChild(Node* child, bool cleanup) {
    // Only children of the inner container are removed there; null and other nodes go to Layout.
    if (child && child->getParent() == m_inner) {
        m_inner->removeChild(child, cleanup);
    } else {
        Layout::removeChild(child, cleanup);
    }
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup) {
    // Only the container's children go. The container itself stays, as nearly every method here
    // uses m_inner without a check.
    m_inner->removeAllChildrenWithCleanup(cleanup);
}

void ScrollView::onEnter() {
    Layout::onEnter();
    // Drags need this too: without update the clock stands still and the release speed cannot be
    // measured.
    scheduleUpdate();
}

void ScrollView::onContentSizeChanged() {
    Layout::onContentSizeChanged();
    // Passing the current size again enlarges the container if the view outgrew it and clamps its
    // position to the new bounds. A container that has grown does not shrink back with the view.
    setInnerContainerSize(m_inner->getContentSize());
}

Vec2 ScrollView::axisMask() const {
    switch (m_direction) {
        case Direction::Vertical:
            return {0, 1};
        case Direction::Horizontal:
            return {1, 0};
        case Direction::Both:
            return {1, 1};
        case Direction::None:
            break;
    }
    return {0, 0};
}

void ScrollView::setInnerContainerSize(const Size& size) {
    Size view = getContentSize();
    Size inner(std::max(size.width, view.width), std::max(size.height, view.height));
    // Keep the top edge where it was on screen.
    float oldTop = m_inner->getPositionY() + m_inner->getContentSize().height;
    // An empty container has no top edge to keep, so the first size shows the top of the content.
    bool first = m_inner->getContentSize() == Size{};
    m_inner->setContentSize(inner);
    // With a view 100 high and an inner height of 300 at y = -200, the top is at 100. Growing to
    // 400 gives y = -300, and the top stays at 100.
    float y = first ? view.height - inner.height : oldTop - inner.height;
    placeInner({m_inner->getPositionX(), y});
}

Vec2 ScrollView::minimumPosition() const {
    Size view = getContentSize();
    Size inner = m_inner->getContentSize();
    // A view of 100 over content of 300 gives -200, which shows the top vertically and the right
    // end horizontally. The cap at 0 keeps the lower limit from passing the upper one in the
    // clamps that use it.
    return {std::min(0.0f, view.width - inner.width), std::min(0.0f, view.height - inner.height)};
}

void ScrollView::placeInner(const Vec2& position) {
    Vec2 minimum = minimumPosition();
    Vec2 clamped(std::clamp(position.x, minimum.x, 0.0f), std::clamp(position.y, minimum.y, 0.0f));
    // No movement means no event, so a caller that needs a refresh regardless must do it itself.
    if (clamped == m_inner->getPosition()) return;
    m_inner->setPosition(clamped);
    onScrolled();
    fire(EventType::Scrolling);
}

void ScrollView::setInnerContainerPosition(const Vec2& position) {
    // A placement from outside ends whatever motion is running, or the next update would carry on
    // with it. The timed scroll calls placeInner directly and so does not cancel itself.
    m_autoScrolling = m_bouncingBack = m_timedScroll = false;
    placeInner(position);
}

void ScrollView::jumpToTop() {
    setInnerContainerPosition({m_inner->getPositionX(), minimumPosition().y});
}
void ScrollView::jumpToBottom() {
    setInnerContainerPosition({m_inner->getPositionX(), 0});
}
void ScrollView::jumpToLeft() {
    setInnerContainerPosition({0, m_inner->getPositionY()});
}
void ScrollView::jumpToRight() {
    setInnerContainerPosition({minimumPosition().x, m_inner->getPositionY()});
}

void ScrollView::jumpToPercentVertical(float percent) {
    float share = std::clamp(percent, 0.0f, 100.0f) / 100;
    // The top is at the minimum, so the share is inverted: 25 percent with a minimum of -200 gives
    // -150. Horizontally the left is at 0, and the same numbers give -50.
    setInnerContainerPosition({m_inner->getPositionX(), minimumPosition().y * (1 - share)});
}

void ScrollView::jumpToPercentHorizontal(float percent) {
    float share = std::clamp(percent, 0.0f, 100.0f) / 100;
    setInnerContainerPosition({minimumPosition().x * share, m_inner->getPositionY()});
}

void ScrollView::scrollToTop(float time) {
    m_scrollFrom = m_inner->getPosition();
    // The target is fixed now; content resized during the scroll does not move it, though
    // placeInner still clamps each step.
    m_scrollTarget = {m_scrollFrom.x, minimumPosition().y};
    m_scrollTime = std::max(time, 0.0f);
    m_scrollElapsed = 0;
    m_timedScroll = true;
    m_autoScrolling = m_bouncingBack = false;
}

void ScrollView::scrollToBottom(float time) {
    scrollToTop(time);
    // The start, time and flags set by scrollToTop are reused; only the end differs.
    m_scrollTarget.y = 0;
}

bool ScrollView::outOfBounds(Vec2& nearest) const {
    Vec2 minimum = minimumPosition();
    Vec2 position = m_inner->getPosition();
    // Written even when the position is within bounds, where it equals the position.
    nearest = {std::clamp(position.x, minimum.x, 0.0f), std::clamp(position.y, minimum.y, 0.0f)};
    return !(nearest == position);
}

void ScrollView::moveInner(Vec2 delta, bool resist) {
    Vec2 mask = axisMask();
    delta = {delta.x * mask.x, delta.y * mask.y};
    if (delta == Vec2{}) return;
    Vec2 target = m_inner->getPosition() + delta;
    Vec2 minimum = minimumPosition();
    if (!m_bounce) {
        placeInner(target);
        return;
    }
    // Past the bounds a drag moves the content only by a share of the finger's way.
    if (resist) {
        Vec2 position = m_inner->getPosition();
        // Judged by the position before the move, so the step that crosses the bound counts in
        // full. From y = 10, a drag of 20 leads to 20 rather than 30.
        if (position.x > 0 || position.x < minimum.x) target.x = position.x + delta.x * kResistance;
        if (position.y > 0 || position.y < minimum.y) target.y = position.y + delta.y * kResistance;
    }
    if (target == m_inner->getPosition()) return;
    m_inner->setPosition(target);
    onScrolled();
    fire(EventType::Scrolling);
}

void ScrollView::handleBegan(const Vec2& location) {
    m_tracking = true;
    m_dragging = false;
    m_wasDragged = false;
    // Touching the view stops any running motion, even if the touch turns out to be a tap.
    m_autoScrolling = m_bouncingBack = m_timedScroll = false;
    m_touchStart = m_lastLocation = location;
    m_moves.clear();
}

bool ScrollView::handleMoved(const Vec2& location) {
    if (!m_tracking) return false;
    bool started = false;
    if (!m_dragging && location.distance(m_touchStart) > kDragThreshold && m_direction != Direction::None) {
        m_dragging = started = true;
        fire(EventType::DragBegan);
    }
    if (m_dragging) {
        // m_lastLocation stays at the touch start until the drag begins, so the first delta
        // includes the way spent on the threshold.
        Vec2 delta = location - m_lastLocation;
        moveInner(delta, true);
        m_moves.push_back({delta, m_clock});
        std::erase_if(m_moves, [&](const Move& move) { return m_clock - move.time > kVelocityWindow; });
        m_lastLocation = location;
    }
    return started;
}

void ScrollView::handleEnded() {
    // Makes a second call for the same touch harmless.
    if (!m_tracking) return;
    m_tracking = false;
    m_wasDragged = m_dragging;
    if (!m_dragging) return;
    m_dragging = false;
    fire(EventType::DragEnded);
    Vec2 distance;
    float earliest = m_clock;
    for (const Move& move : m_moves) {
        // Moves are pruned only when a new one arrives, so old ones are dropped again here: a
        // finger that rested 0.2 seconds before lifting leaves no speed.
        if (m_clock - move.time > kVelocityWindow) continue;
        distance += move.delta;
        earliest = std::min(earliest, move.time);
    }
    // Moves within one frame count as one frame's worth.
    float span = std::max(m_clock - earliest, 1.0f / 60);
    Vec2 mask = axisMask();
    m_velocity = {distance.x / span * mask.x, distance.y / span * mask.y};
    Vec2 nearest;
    // Released past a bound, the content springs back at once and its speed is not used.
    if (outOfBounds(nearest)) {
        m_bouncingBack = true;
    } else {
        m_autoScrolling = m_inertia && m_velocity.length() > kStopSpeed;
    }
}

void ScrollView::update(float dt) {
    m_clock += dt;
    if (m_dragging) return;
    if (m_timedScroll) {
        m_scrollElapsed += dt;
        // A time of zero arrives on the first update.
        float t = m_scrollTime > 0 ? std::min(m_scrollElapsed / m_scrollTime, 1.0f) : 1.0f;
        placeInner(m_scrollFrom + (m_scrollTarget - m_scrollFrom) * t);
        if (t >= 1) m_timedScroll = false;
        return;
    }
    if (m_autoScrolling) {
        Vec2 before = m_inner->getPosition();
        moveInner(m_velocity * dt, false);
        // The exponential makes the decay independent of the frame rate: after 0.25 seconds about
        // 37 percent of the speed is left.
        m_velocity = m_velocity * std::exp(-kDeceleration * dt);
        Vec2 nearest;
        bool outside = outOfBounds(nearest);
        // An unchanged position means the content is stopped at a bound without bounce. If it went
        // outside, the bounce below takes over in this same update.
        if (outside || m_inner->getPosition() == before || m_velocity.length() < kStopSpeed) {
            m_autoScrolling = false;
            m_bouncingBack = outside;
        }
    }
    if (m_bouncingBack) {
        Vec2 nearest;
        if (!outOfBounds(nearest)) {
            m_bouncingBack = false;
            return;
        }
        Vec2 position = m_inner->getPosition();
        // At 60 frames per second each step covers a fifth of the gap; the limit of 1 keeps a long
        // frame from overshooting. The approach never quite arrives by itself, hence the snap
        // within half a point.
        Vec2 next = position + (nearest - position) * std::min(1.0f, kBounceRate * dt);
        if (next.distance(nearest) < 0.5f) next = nearest;
        // Set directly, as placeInner would clamp to the bound in one jump.
        m_inner->setPosition(next);
        onScrolled();
        fire(EventType::Scrolling);
        if (next == nearest) m_bouncingBack = false;
    }
}

void ScrollView::fire(EventType type) {
    if (!m_callback) return;
    // The copy stays alive if the listener replaces itself through addEventListener during the
    // call.
    EventCallback callback = m_callback;
    callback(this, type);
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event) {
    if (!Layout::onTouchBegan(touch, event)) return false;
    handleBegan(touch->getLocation());
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event) {
    Layout::onTouchMoved(touch, event);
    handleMoved(touch->getLocation());
}

void ScrollView::onTouchEnded(Touch* touch, Event* event) {
    // Runs before Layout's handler so that m_wasDragged is already settled there.
    handleEnded();
    Layout::onTouchEnded(touch, event);
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event) {
    handleEnded();
    Layout::onTouchCancelled(touch, event);
}

void ScrollView::interceptTouch(EventTouch::Phase phase, Widget* sender, Touch* touch) {
    switch (phase) {
        case EventTouch::Phase::Began:
            handleBegan(touch->getLocation());
            break;
        case EventTouch::Phase::Moved:
            // True only for the move that starts the drag, so the sender is cancelled once and not
            // on each later move.
            if (handleMoved(touch->getLocation()) && sender) sender->cancelTouch();
            break;
        case EventTouch::Phase::Ended:
        case EventTouch::Phase::Cancelled:
            handleEnded();
            break;
    }
    // Nested scroll views pass the touch on outwards.
    if (Widget* outer = scrollingAncestor()) outer->interceptTouch(phase, sender, touch);
}

}  // namespace engine
