#version 330 core
// One star sprite, one texel per pixel, centred on its place on screen.
uniform vec2 u_size;
in vec2 v_pos;
in vec2 i_pos;
in float i_alpha;
in uint i_layer;
out vec2 f_tex_coords;
out vec2 f_screen;
flat out uint f_layer;
out float f_alpha;
void main() {
    vec2 p = i_pos + (v_pos - 0.5) * u_size;
    gl_Position = vec4(p, 0.0, 1.0);
    f_tex_coords = v_pos;
    f_screen = i_pos * 0.5 + 0.5;
    f_layer = i_layer;
    f_alpha = i_alpha;
}
