#version 330 core
// One particle: the unit quad scaled by the particle's size at its place.
uniform mat4 u_matrix;
in vec2 v_pos;
in vec4 i_colour;
in vec2 i_pos;
in float i_size;
out vec2 f_pos;
out vec4 f_colour;
void main() {
    gl_Position = u_matrix * vec4(i_pos + v_pos * i_size, 0.0, 1.0);
    f_pos = v_pos * 2.0;
    f_colour = i_colour;
}
