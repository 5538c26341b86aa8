#version 330 core
// Special areas: a rectangle from its corner at i_pos over i_size.
uniform mat4 u_matrix;
in vec2 v_pos;
in vec4 i_colour;
in vec2 i_pos;
in vec2 i_size;
out vec4 f_colour;
void main() {
    gl_Position = u_matrix * vec4(i_pos + v_pos * i_size, 0.0, 1.0);
    f_colour = i_colour;
}
