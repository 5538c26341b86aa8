#version 330 core
// Power-ups: the layer of the picture array is the power-up kind; drawn as
// added light, so the black around the glyph adds nothing.
uniform mat4 u_matrix;
in vec2 v_pos;
in vec2 v_tex_coords;
in vec2 i_pos;
in float i_scale;
in uint i_layer;
out vec2 f_tex_coords;
flat out uint f_layer;
void main() {
    gl_Position = u_matrix * vec4(i_pos + v_pos * i_scale, 0.0, 1.0);
    f_tex_coords = v_tex_coords;
    f_layer = i_layer;
}
