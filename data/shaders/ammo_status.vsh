#version 330 core
// The ammunition image, placed in clip space by the program.
in vec2 pos;
in vec2 tex_coords;
out vec2 f_tex_coords;
void main() {
    gl_Position = vec4(pos, 0.0, 1.0);
    f_tex_coords = tex_coords;
}
