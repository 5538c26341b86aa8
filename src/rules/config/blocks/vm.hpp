#pragma once
// The stack machine that runs a block-operator program.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "rules/config/blocks/block_config.hpp"

namespace skarvelons::rules::config::blocks::vm {

// Each map on the stack holds one float per block; the bound keeps a program
// from exhausting memory by pushing maps without end.
inline constexpr std::size_t max_stack_depth = 64;

class Vm {
public:
    // `block_count` must equal grid_size.x * grid_size.y.
    Vm(std::filesystem::path dir, utils::UVec2 grid_size, std::uint32_t block_count);

    // Runs one operator; the error text carries no operator prefix. After an
    // error the machine may have lost operands and is to be dropped.
    std::expected<void, std::string> execute_op(const Op& op);

    // Takes the top map off the stack.
    std::expected<BlockMap, std::string> take_result();

    const std::vector<BlockMap>& stack() const { return stack_; }

    // Visitors for each operator.
    std::expected<void, std::string> run(const op::Add&);
    std::expected<void, std::string> run(const op::Sub&);
    std::expected<void, std::string> run(const op::Mul&);
    std::expected<void, std::string> run(const op::Div&);
    std::expected<void, std::string> run(const op::Min&);
    std::expected<void, std::string> run(const op::Max&);
    std::expected<void, std::string> run(const op::Constant&);
    std::expected<void, std::string> run(const op::WhiteNoise&);
    std::expected<void, std::string> run(const op::ValueNoise&);
    std::expected<void, std::string> run(const op::Maze&);
    std::expected<void, std::string> run(const op::Circle&);
    std::expected<void, std::string> run(const op::Rect&);
    std::expected<void, std::string> run(const op::Image&);
    std::expected<void, std::string> run(const op::FillHoles&);
    std::expected<void, std::string> run(const op::Threshold&);
    std::expected<void, std::string> run(const op::FlipHorizontal&);
    std::expected<void, std::string> run(const op::FlipVertical&);
    std::expected<void, std::string> run(const op::Duplicate&);
    std::expected<void, std::string> run(const op::Remove&);

private:
    template <class F>
    std::expected<void, std::string> binary(F f);
    std::expected<BlockMap*, std::string> top();
    std::expected<void, std::string> room_for_push() const;
    std::expected<std::size_t, std::string> resolve(std::int64_t index) const;
    void push(BlockMap map);

    std::vector<BlockMap> stack_;
    std::filesystem::path dir_;
    utils::UVec2 grid_size_;
    std::uint32_t block_count_;
};

}  // namespace skarvelons::rules::config::blocks::vm
