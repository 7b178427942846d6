// Mask sprite: the sprite's texture cut by the alpha of the mask texture u_texture1, with a light edge
// MinValue wide (in texture coordinates) drawn where the cut shape borders transparent texels.
precision mediump float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform sampler2D u_texture1;
uniform vec2 MinValue;

float shapeAlpha(vec2 coord) {
    vec2 inside = step(vec2(0.0), coord) * step(coord, vec2(1.0));
    return texture2D(u_texture, coord).a * texture2D(u_texture1, coord).a * inside.x * inside.y;
}

void main() {
    vec4 colour = texture2D(u_texture, v_texCoord);
    float own = shapeAlpha(v_texCoord);
    float around = max(max(shapeAlpha(v_texCoord + vec2(MinValue.x, 0.0)),
                           shapeAlpha(v_texCoord - vec2(MinValue.x, 0.0))),
                       max(shapeAlpha(v_texCoord + vec2(0.0, MinValue.y)),
                           shapeAlpha(v_texCoord - vec2(0.0, MinValue.y))));
    float edge = clamp(around - own, 0.0, 1.0);
    vec4 shape = vec4(colour.rgb * own, own);
    gl_FragColor = v_fragmentColor * mix(shape, vec4(1.0, 1.0, 1.0, 1.0), edge);
}
