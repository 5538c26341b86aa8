#version 330 core
uniform sampler2D u_texture;
in vec2 f_tex_coords;
out vec4 colour;
void main() {
    colour = texture(u_texture, f_tex_coords);
}
