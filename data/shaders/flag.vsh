#version 330 core
// Flags: the pole stands at the instance position, the cloth to its right.
uniform mat4 u_matrix;
in vec2 v_pos;
in vec2 v_tex_coords;
in vec2 i_pos;
in vec4 i_colour;
out vec2 f_tex_coords;
out vec4 f_colour;
void main() {
    gl_Position = u_matrix * vec4(i_pos + v_pos, 0.0, 1.0);
    f_tex_coords = v_tex_coords;
    f_colour = i_colour;
}
