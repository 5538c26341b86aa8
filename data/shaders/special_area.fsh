#version 330 core
in vec4 f_colour;
out vec4 colour;
void main() {
    colour = f_colour;
}
