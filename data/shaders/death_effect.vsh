#version 330 core
// A piece of a broken ship, already placed in the world.
uniform mat4 u_matrix;
in vec2 v_pos;
in vec2 v_tex_coords;
in vec3 v_colour;
in float v_alpha;
in vec3 v_temp;
out vec2 f_tex_coords;
out vec3 f_colour;
out float f_alpha;
out vec3 f_temp;
void main() {
    gl_Position = u_matrix * vec4(v_pos, 0.0, 1.0);
    f_tex_coords = v_tex_coords;
    f_colour = v_colour;
    f_alpha = v_alpha;
    f_temp = v_temp;
}
