// The engine layer in one include, and the conventions every part of it (and every screen built on it)
// relies on.
//
// Coordinates
// - The y axis points up; the origin is the bottom left corner of the window.
// - A child's position is relative to its parent's content origin (the bottom left corner of the parent's
//   content rectangle), not to the parent's anchor point.
// - A node's position is the position of its anchor point; anchors are normalised to the content size
//   ((0, 0) bottom left, (0.5, 0.5) centre, (1, 1) top right). Scenes and layers ignore the anchor for
//   position: their position places their bottom left corner.
// - Rotation is in degrees, clockwise on screen; scale and rotation turn about the anchor point.
// - The node-to-parent transform is: translate to position, rotate, scale, translate by minus the anchor
//   point in points. Node space has its origin at the bottom left of the content rectangle.
//
// Drawing order
// - Children draw in (local z-order, order of arrival): lower z first; among equal z, earlier arrivals
//   first; later siblings draw above earlier ones. Children with negative z draw before (below) their
//   parent, the others after it. Touches go to the front-most node first (the reverse of drawing order).
//
// Frames and lifetimes
// - One frame: scene switch, input, main-thread tasks, actions, scheduled callbacks, drawing, autorelease
//   pool. The director's pause stops actions and callbacks; the background stops whole frames. The frame's
//   dt is 0 on the first frame after a pause or a return from the background.
// - A callback, action or node added during a frame's update starts on the next update; instant actions
//   never run inside runAction. Removing a node from inside one of its own action steps is safe (the
//   target is kept alive during its step). A (target, key) pair is scheduled at most once; scheduling it
//   again updates it.
// - Reference counting: new objects hold one reference; create() hands it to the autorelease pool, which
//   releases at the end of the frame. Nodes retain their children and their user object.
// - The design size comes from the caller; the window defaults to 1280 x 720, and winSize() is the
//   drawable size.
#pragma once

#include "engine/Color.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Geometry.h"
#include "engine/HeadlessRunner.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/Settings.h"
#include "engine/TaskQueue.h"
#include "engine/scene/Action.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Actions.h"
#include "engine/scene/Application.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Node.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/Scene.h"
