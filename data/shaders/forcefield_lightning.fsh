#version 330 core
in float f_brightness;
out vec4 colour;
void main() {
    colour = vec4(0.85, 0.93, 1.0, f_brightness);
}
