#version 330 core
// One cloud layer over the whole screen: its texture moved by the layer's
// offset and stretched by its scale.
in vec2 v_pos;
in vec2 i_pos;
in vec2 i_radii;
in uint i_layer;
in float i_int;
out vec2 f_tex_coords;
flat out uint f_layer;
out float f_int;
void main() {
    gl_Position = vec4(v_pos, 0.0, 1.0);
    f_tex_coords = i_pos + v_pos * i_radii;
    f_layer = i_layer;
    f_int = i_int;
}
