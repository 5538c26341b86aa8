#version 330 core
uniform sampler2D u_cloud_fb;
in vec2 f_tex_coords;
out vec4 colour;
void main() {
    colour = texture(u_cloud_fb, f_tex_coords);
}
