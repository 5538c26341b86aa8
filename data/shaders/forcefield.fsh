#version 330 core
// Faint blue, denser towards the rim, breathing with the gradient pulse.
in vec2 f_local;
in float f_fade;
in float f_pulse;
out vec4 colour;
void main() {
    float r = length(f_local);
    if (r > 1.0) discard;
    float rim = smoothstep(0.5, 1.0, r);
    float breath = 0.85 + 0.15 * sin(f_pulse + r * 6.0);
    colour = vec4(0.3, 0.6, 1.0, f_fade * (0.08 + 0.32 * rim) * breath);
}
