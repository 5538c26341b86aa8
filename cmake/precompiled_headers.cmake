# Precompiled headers for the libraries: the standard library and fmt
# everywhere, Asio where the library uses it. Parsing these headers was about
# a third of each file's compile time. SKARVELONS_PCH=OFF builds without them
# (a quick way to find a file that forgot an include).
option(SKARVELONS_PCH "Precompile the heavy common headers" ON)

set(SKARVELONS_PCH_STD
  <algorithm> <array> <chrono> <cstdint> <expected> <functional> <map> <memory>
  <optional> <string> <string_view> <tuple> <utility> <variant> <vector>
  <fmt/format.h>)
set(SKARVELONS_PCH_ASIO
  <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp>
  <asio/io_context.hpp> <asio/ip/udp.hpp> <asio/steady_timer.hpp> <asio/use_awaitable.hpp>)

# skarvelons_precompile(TARGET [ASIO] [EXTRA header...])
# skarvelons_precompile(TARGET REUSE_FROM OTHER): OTHER's precompiled header,
# for a target with the same headers, compile flags and definitions (each
# header precompiled costs as much as several sources under the sanitizers).
function(skarvelons_precompile target)
  if(NOT SKARVELONS_PCH)
    return()
  endif()
  cmake_parse_arguments(PCH "ASIO" "REUSE_FROM" "EXTRA" ${ARGN})
  if(PCH_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${PCH_REUSE_FROM})
    return()
  endif()
  set(headers ${SKARVELONS_PCH_STD} ${PCH_EXTRA})
  if(PCH_ASIO)
    list(APPEND headers ${SKARVELONS_PCH_ASIO})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
