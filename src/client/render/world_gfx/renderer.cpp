#include "client/render/world_gfx/renderer.hpp"

#include <bit>
#include <random>

#include <glm/gtc/type_ptr.hpp>

#include "client/render/texture/texture.hpp"
#include "png/image.hpp"

namespace skarvelons::client::render::world_gfx {

namespace {

namespace ff = render::forcefield;
namespace texture = png;
using render::player_gfx::Instance;

static_assert(sizeof(world::render_instances::ShipInstance) == sizeof(Instance));
static_assert(sizeof(world::render_instances::ForcefieldInstance) == sizeof(ff::Instance));

constexpr std::uint32_t POWERUP_KINDS = 6;

std::uint64_t entropy_seed() {
    std::random_device device;
    return (std::uint64_t{device()} << 32) | device();
}

Sprites<world::render_instances::PowerupInstance> make_powerups(const std::filesystem::path& data, std::array<world::colour::Colour, 6>& labels) {
    return Sprites<world::render_instances::PowerupInstance>::create(data, "powerup", POWERUP_QUAD, powerup_attributes, [&] {
        const auto path = data / "textures" / "powerups.png";
        auto image = gl::expect(texture::try_read(path, texture::ColourType::Rgb), "power-up picture");
        labels = world::render_instances::label_colours(image.data);
        return texture::into_texture_array(std::move(image), POWERUP_KINDS);
    });
}

}  // namespace

glm::mat4 camera_matrix(const match::view::Camera& camera) { return glm::make_mat4(camera.matrix.data()); }

render::blocks_gfx::CameraView camera_view(const match::view::Camera& camera) {
    return {camera_matrix(camera), camera.centre, camera.view_size, camera.window_size.x};
}

Renderer::Renderer(platform::GlDisplay& /*display*/, const std::filesystem::path& data_root,
                   std::shared_ptr<SettingsCell> settings,
                   std::shared_ptr<render::player_gfx::PlayerGfx> ship_graphics,
                   std::optional<std::uint64_t> lightning_seed)
    : border_(BorderRenderer::create(data_root / "data")),
      ship_graphics_(std::move(ship_graphics)),
      bullets_(Sprites<world::render_instances::BulletInstance>::create(data_root / "data", "bullet", BULLET_QUAD, bullet_attributes, [&] {
          return texture::load(data_root / "data" / "textures" / "bullet.png", texture::ColourType::Rgba);
      })),
      ammo_crates_(Sprites<world::render_instances::AmmoCrateInstance>::create(
          data_root / "data", "ammo_crate", AMMO_CRATE_QUAD, ammo_crate_attributes,
          [&] { return texture::load(data_root / "data" / "textures" / "ammo_crate.png", texture::ColourType::Rgba); })),
      powerups_(make_powerups(data_root / "data", label_colours_)),
      settings_(std::move(settings)),
      rng_(ff::lightning::Rng::seed_from_u64(lightning_seed ? *lightning_seed : entropy_seed())),
      forcefields_(ff::Renderer::create(data_root / "data", rng_)),
      blocks_(render::blocks_gfx::Renderer::create(data_root / "data")),
      special_areas_(SpecialAreaRenderer::create(data_root / "data")),
      flags_(Sprites<world::render_instances::FlagInstance>::create(data_root / "data", "flag", FLAG_QUAD, flag_attributes, [&] {
          return texture::load(data_root / "data" / "textures" / "flag.png", texture::ColourType::Rgb);
      })) {
    if (!ship_graphics_) gl::fatal("the world renderer needs the ship graphics");
}

void Renderer::start_match(const world::World& world, const blocks::Blocks& blocks) {
    set_world_size(world.config.size);
    blocks_.reset(blocks.grid_size);
    set_special_areas(world.special_areas);
}

void Renderer::draw_special_areas(const gl::Frame& frame, const gl::DrawParams& params,
                                  const match::view::Camera& camera) const {
    special_areas_.draw(frame, params, camera_matrix(camera));
}

void Renderer::draw_border(const gl::Frame& frame, const gl::DrawParams& params,
                           const match::view::Camera& camera) const {
    border_.draw(frame, params, camera_matrix(camera));
}

void Renderer::render(platform::GlDisplay& /*display*/, const gl::Frame& frame, gl::DrawParams& params,
                      const world::World& world, world::smooth::SmoothWorld& smooth, const blocks::Blocks& blocks,
                      std::span<const world::render_instances::VisibleForcefield> forcefields, const match::view::Camera& camera, float dt,
                      float offset) {
    world::render_instances::build_frame(world, smooth, forcefields, dt, offset, frame_);
    const auto matrix = camera_matrix(camera);

    // Only the colour function changes: power-ups add light, the rest blends.
    auto blending = params.blending.value_or(gl::alpha_blending);
    ammo_crates_.draw(frame, params, frame_.ammo_crates, matrix);
    blending.colour = gl::additive_blending.colour;
    params.blending = blending;
    powerups_.draw(frame, params, frame_.powerups, matrix);
    blending.colour = gl::alpha_blending.colour;
    params.blending = blending;
    bullets_.draw(frame, params, frame_.bullets, matrix);
    flags_.draw(frame, params, frame_.flags, matrix);

    for (const auto& ship : frame_.ships) ships_.add(std::bit_cast<Instance>(ship));
    ships_.draw(*ship_graphics_, frame, params, matrix);

    blocks_.render(frame, params, blocks, camera_view(camera), true);

    if (forcefields.empty()) return;
    const bool lightning = settings_ && settings_->borrow()->graphics.forcefield_lightning;
    forcefield_scratch_.clear();
    for (const auto& f : frame_.forcefields) forcefield_scratch_.push_back(std::bit_cast<ff::Instance>(f));
    forcefields_.render(frame, params, forcefield_scratch_, dt, matrix, lightning, rng_);
}

}  // namespace skarvelons::client::render::world_gfx
