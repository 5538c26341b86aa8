#pragma once
// The `blocks` section of a world configuration: the grid size and the
// operator program that the generator machine (vm.hpp) runs to build the map.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "utils/fields.hpp"
#include "utils/nonzero.hpp"
#include "utils/vec2.hpp"

namespace skarvelons::rules::config::blocks {

using utils::fields::field;
using utils::fields::required;

// Cell sizes and weights of a value-noise operator.
namespace levels {

struct Fractal {
    utils::NonZeroU32 min;
    utils::NonZeroU32 scale;
    std::uint32_t octaves = 0;

    static constexpr std::string_view variant_name = "Fractal";
    static constexpr auto fields = std::tuple{
        required("min", &Fractal::min),
        required("scale", &Fractal::scale),
        required("octaves", &Fractal::octaves),
    };
};

struct Sizes {
    std::vector<utils::NonZeroU32> sizes;

    static constexpr std::string_view variant_name = "Sizes";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Sizes::sizes)};
};

struct WeightedSizes {
    std::vector<std::pair<utils::NonZeroU32, float>> sizes;

    static constexpr std::string_view variant_name = "WeightedSizes";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &WeightedSizes::sizes)};
};

}  // namespace levels

using ValueNoiseLevels = std::variant<levels::Fractal, levels::Sizes, levels::WeightedSizes>;

// One record per operator, in the order of the enumeration.
namespace op {

#define SKARVELONS_UNIT_OP(Name)                                 \
    struct Name {                                                \
        static constexpr std::string_view variant_name = #Name;  \
        static constexpr auto fields = std::tuple{};             \
    }

SKARVELONS_UNIT_OP(Add);
SKARVELONS_UNIT_OP(Sub);
SKARVELONS_UNIT_OP(Mul);
SKARVELONS_UNIT_OP(Div);
SKARVELONS_UNIT_OP(Min);
SKARVELONS_UNIT_OP(Max);

struct Constant {
    float value = 0.0f;

    static constexpr std::string_view variant_name = "Constant";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Constant::value)};
};

struct WhiteNoise {
    std::uint64_t seed = 0;

    static constexpr std::string_view variant_name = "WhiteNoise";
    static constexpr auto fields = std::tuple{required("seed", &WhiteNoise::seed)};
};

struct ValueNoise {
    std::uint64_t seed = 0;
    ValueNoiseLevels levels;

    static constexpr std::string_view variant_name = "ValueNoise";
    static constexpr auto fields = std::tuple{
        required("seed", &ValueNoise::seed),
        required("levels", &ValueNoise::levels),
    };
};

struct Maze {
    std::uint64_t seed = 0;
    utils::NonZeroU32 wall_thickness;
    utils::NonZeroU32 open_thickness;
    float open_prob = 0.0f;
    float close_prob = 0.0f;

    static constexpr std::string_view variant_name = "Maze";
    static constexpr auto fields = std::tuple{
        required("seed", &Maze::seed),
        required("wall_thickness", &Maze::wall_thickness),
        required("open_thickness", &Maze::open_thickness),
        required("open_prob", &Maze::open_prob),
        required("close_prob", &Maze::close_prob),
    };
};

// A distance map from a point given in block units from the map centre.
struct Circle {
    utils::Vec2 centre;

    static constexpr std::string_view variant_name = "Circle";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Circle::centre)};
};

struct Rect {
    utils::IVec2 pos;
    utils::IVec2 size;
    float fill = 0.0f;

    static constexpr std::string_view variant_name = "Rect";
    static constexpr auto fields = std::tuple{
        required("pos", &Rect::pos),
        required("size", &Rect::size),
        required("fill", &Rect::fill),
    };
};

// An 8-bit greyscale PNG, found relative to the configuration file.
struct Image {
    std::string path;

    static constexpr std::string_view variant_name = "Image";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Image::path)};
};

SKARVELONS_UNIT_OP(FillHoles);
SKARVELONS_UNIT_OP(Threshold);
SKARVELONS_UNIT_OP(FlipHorizontal);
SKARVELONS_UNIT_OP(FlipVertical);

// Stack indices: non-negative from the bottom, negative from the top.
struct Duplicate {
    std::int64_t index = 0;

    static constexpr std::string_view variant_name = "Duplicate";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Duplicate::index)};
};

struct Remove {
    std::int64_t index = 0;

    static constexpr std::string_view variant_name = "Remove";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Remove::index)};
};

#undef SKARVELONS_UNIT_OP

}  // namespace op

using Op = std::variant<op::Add, op::Sub, op::Mul, op::Div, op::Min, op::Max, op::Constant,
                        op::WhiteNoise, op::ValueNoise, op::Maze, op::Circle, op::Rect, op::Image,
                        op::FillHoles, op::Threshold, op::FlipHorizontal, op::FlipVertical,
                        op::Duplicate, op::Remove>;

// A block map: one float per block, row-major, row 0 at the bottom; a block
// is solid when its value is greater than 0.
using BlockMap = std::vector<float>;

struct BlockConfig {
    utils::NonZeroU32 block_size;
    utils::UVec2 grid_size;
    std::vector<Op> ops;

    // Runs the operator program; `config_path` is the configuration file's
    // path, against whose folder `Image` paths are resolved.
    std::expected<BlockMap, std::string> generate_map(std::string_view config_path) const;

    static constexpr std::string_view type_name = "Blocks";
    static constexpr auto fields = std::tuple{
        required("block_size", &BlockConfig::block_size),
        required("grid_size", &BlockConfig::grid_size),
        required("ops", &BlockConfig::ops),
    };
};

// The block count is a 32-bit product of the grid sides: a grid whose count
// does not fit is refused when the file is read, before any generation.
// Declared beside the type so that every reader of a BlockConfig sees it (a
// reader instantiated without it would skip the check).
std::optional<std::string> check_notation(const BlockConfig& blocks);

// The operator's text as error messages show it: Add, Constant(0.5),
// Rect { pos: IVec2(10, 4), size: IVec2(20, 3), fill: 1.0 }.
std::string op_text(const Op& op);

}  // namespace skarvelons::rules::config::blocks

template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::rules::config::blocks::Op> {
    static constexpr std::string_view type_name = "Op";
};

template <>
struct skarvelons::utils::fields::VariantDescription<
    skarvelons::rules::config::blocks::ValueNoiseLevels> {
    static constexpr std::string_view type_name = "ValueNoiseLevels";
};
