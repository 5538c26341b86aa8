#version 330 core
// The star's shape in grey, tinted by the clouds behind its centre.
uniform float u_colour_offset;
uniform float u_colour_brightness;
uniform float u_intensity;
uniform sampler2D u_cloud_fb;
uniform sampler2DArray u_texture;
in vec2 f_tex_coords;
in vec2 f_screen;
flat in uint f_layer;
in float f_alpha;
out vec4 colour;
void main() {
    float shape = texture(u_texture, vec3(f_tex_coords, float(f_layer))).r;
    vec3 tint = texture(u_cloud_fb, f_screen).rgb * u_colour_brightness + u_colour_offset;
    colour = vec4(tint * (u_intensity * shape * f_alpha), 1.0);
}
