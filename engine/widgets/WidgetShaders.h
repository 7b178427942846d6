// Shader programs the widgets share: the grey look of disabled images and the alpha test that lets only
// the opaque texels of a clipping node's stencil mark the stencil buffer.
#pragma once

#include "engine/render/Shader.h"

namespace engine::widgetshaders {

// One shared state (luminance of texture times vertex colour); nullptr when the program cannot be made.
ProgramState* grey();
// A new state whose fragments with alpha at or below threshold are discarded.
ProgramState* alphaTest(float threshold);

}  // namespace engine::widgetshaders
