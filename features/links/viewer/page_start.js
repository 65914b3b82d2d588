// libsodium's loader asks for the address of its own script and throws on an inline one, which has none;
// with a debugger attached, the throw reparses the whole library to describe where it came from.
var __filename = location.href;
