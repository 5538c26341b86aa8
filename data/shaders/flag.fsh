#version 330 core
// The picture carries masks, not colours: red covers the cloth, green shades
// it (the folds) and blue covers the pole. The cloth takes the team colour.
uniform sampler2D u_texture;
in vec2 f_tex_coords;
in vec4 f_colour;
out vec4 colour;
void main() {
    vec3 t = texture(u_texture, f_tex_coords).rgb;
    vec4 cloth = vec4(f_colour.rgb * t.g, t.r * f_colour.a);
    vec4 pole = vec4(0.78, 0.76, 0.72, t.b);
    float a = pole.a + cloth.a * (1.0 - pole.a);
    vec3 rgb = a > 0.0 ? (pole.rgb * pole.a + cloth.rgb * cloth.a * (1.0 - pole.a)) / a : vec3(0.0);
    colour = vec4(rgb, a);
}
