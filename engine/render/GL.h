// The OpenGL ES 2.0 entry points the renderer uses (through Mesa's libGLESv2, current on SDL2's context).
#pragma once

#include <GLES2/gl2.h>
