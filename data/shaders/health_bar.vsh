#version 330 core
// One bar per instance, in clip space: vertices flagged with v_use_t move to
// the fill fraction, so the part up to it is opaque and the rest faint.
in vec2 v_pos;
in float v_alpha;
in float v_use_t;
in vec2 i_pos;
in vec2 i_size;
in float i_t;
in vec3 i_colour;
out vec4 f_colour;
void main() {
    vec2 p = vec2(v_pos.x + v_use_t * i_t, v_pos.y);
    gl_Position = vec4(i_pos + p * i_size, 0.0, 1.0);
    f_colour = vec4(i_colour, v_alpha);
}
