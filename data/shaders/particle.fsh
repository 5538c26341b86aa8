#version 330 core
// A soft round dot, brightest in the middle.
in vec2 f_pos;
in vec4 f_colour;
out vec4 colour;
void main() {
    float d = clamp(1.0 - dot(f_pos, f_pos), 0.0, 1.0);
    colour = vec4(f_colour.rgb, f_colour.a * d * d);
}
