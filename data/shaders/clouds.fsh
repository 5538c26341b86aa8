#version 330 core
// The layer's two values (grey, alpha) pick colours from the sky's two
// gradients (texels 0-255 and 256-511); deeper layers are dimmer.
uniform samplerBuffer u_gradient;
uniform sampler2DArray u_texture;
in vec2 f_tex_coords;
flat in uint f_layer;
in float f_int;
out vec4 colour;
void main() {
    vec2 v = texture(u_texture, vec3(f_tex_coords, float(f_layer))).rg;
    int a = int(clamp(v.r, 0.0, 1.0) * 255.0 + 0.5);
    int b = int(clamp(v.g, 0.0, 1.0) * 255.0 + 0.5);
    vec3 c = texelFetch(u_gradient, a).rgb + texelFetch(u_gradient, 256 + b).rgb;
    colour = vec4(c * f_int, 1.0);
}
