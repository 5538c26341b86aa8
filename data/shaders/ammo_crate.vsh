#version 330 core
// Ammunition crates grow in when they appear and fade out before they go.
uniform mat4 u_matrix;
in vec2 v_pos;
in vec2 v_tex_coords;
in vec2 i_pos;
in float i_alpha;
in float i_scale;
out vec2 f_tex_coords;
out float f_alpha;
void main() {
    gl_Position = u_matrix * vec4(i_pos + v_pos * i_scale, 0.0, 1.0);
    f_tex_coords = v_tex_coords;
    f_alpha = i_alpha;
}
