#pragma once
// What the endpoint puts into a game's connection channel: a routed incoming
// connection together with its Play request. Only declared here, so that the
// router can hold the channel's sending end; the listeners define it.

namespace skarvelons::wire::connection_listener {

struct Incoming;

}  // namespace skarvelons::wire::connection_listener
