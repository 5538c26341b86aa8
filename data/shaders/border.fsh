#version 330 core
// Dark red with faint diagonal stripes fixed to the screen: nothing lives
// out here.
out vec4 colour;
void main() {
    float stripe = step(0.5, fract((gl_FragCoord.x + gl_FragCoord.y) / 24.0));
    colour = vec4(0.22, 0.03, 0.05, 0.72 + 0.08 * stripe);
}
