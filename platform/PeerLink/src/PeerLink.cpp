// The agent messaging library: agents over Unix-domain sockets.
