/*
 * Constructs the engine, then the rules on top of it.
 */
#include "ChatServer.h"

namespace tertul::server {

// engine_ copies only the EngineOptions part of options.
ChatServer::ChatServer(const ChatOptions& options, const WorldSpec& world)
    : engine_(options), rules_(options, world, engine_) {}

}  // namespace tertul::server
