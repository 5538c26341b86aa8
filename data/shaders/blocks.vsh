#version 330 core
uniform mat4 u_matrix;
in vec2 pos;
in vec2 tex_coords;
out vec2 f_tex_coords;
void main() {
    gl_Position = u_matrix * vec4(pos, 0.0, 1.0);
    f_tex_coords = tex_coords;
}
