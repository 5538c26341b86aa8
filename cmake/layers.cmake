# The libraries and what belongs to each, by directory under src/ (or by
# file stem: "net/server/run" is run.hpp and run.cpp). Used by sources.cmake to
# sort the sources and by check_layers.cmake to check the includes.
#
#   skarvelons_png    the PNG reader and writer (the one user of libpng)
#   skarvelons_core   rules, world, configuration, encodings, the game
#                     server's logic: the standard library, fmt and png only
#   skarvelons_net    the async runtime (Asio), QUIC/TLS, sockets, the server
#                     process and its console (libedit)
#   skarvelons_client window, rendering, GUI, sound
#
# Everything not listed is core. Add a directory to NET or CLIENT when a new
# module waits on the runtime or needs a client library.
set(SKARVELONS_PNG_DIRS
  utils/texture
)
set(SKARVELONS_NET_DIRS
  # the async runtime and what waits on it
  utils/channel
  utils/notify
  utils/task
  utils/runtime
  utils/blocking
  utils/ctrl_c
  net/utils
  net/quic
  net/connection_listener/networked
  net/message_stream/local
  net/message_stream/singleplayer
  net/message_stream/networked
  net/klev/init/io
  net/klev/init/client
  net/klev/init/server
  net/klev/conn
  net/discovery
  net/lan_discovery
  net/client
  net/info/request
  net/server/game_loop
  net/server/load_config
  net/server/make_game
  net/server/run
  net/server/endpoint
  net/server/console
  net/server/gui
)
set(SKARVELONS_CLIENT_DIRS
  # modes: the dispatcher starts the graphical client as well as the server
  modes
  game
  playing
  gui
  ombrivex
  platform
  # GL halves of modules whose pure parts are core or png
  utils/texture/gl
  blocks/renderer
  world/player/forcefield/renderer
  # the world renderer's GL half; its instance formulas (instances) stay core
  world/renderer/renderer
  world/renderer/sprites
)

# Sets `out` to png, core, net or client for a path relative to src/.
function(skarvelons_layer_of rel out)
  set(_kind core)
  foreach(_layer PNG NET CLIENT)
    foreach(_dir IN LISTS SKARVELONS_${_layer}_DIRS)
      string(LENGTH "${_dir}" _n)
      string(SUBSTRING "${rel}" 0 ${_n} _head)
      if(_head STREQUAL _dir)
        string(SUBSTRING "${rel}" ${_n} 1 _next)
        if(_next STREQUAL "" OR _next STREQUAL "/" OR _next STREQUAL ".")
          string(TOLOWER ${_layer} _kind)
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${_kind} PARENT_SCOPE)
endfunction()
