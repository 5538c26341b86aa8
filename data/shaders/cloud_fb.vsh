#version 330 core
// The off-screen cloud image over the whole frame.
in vec2 v_pos;
out vec2 f_tex_coords;
void main() {
    gl_Position = vec4(v_pos * 2.0 - 1.0, 0.0, 1.0);
    f_tex_coords = v_pos;
}
