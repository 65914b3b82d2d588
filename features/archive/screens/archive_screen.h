#pragma once

namespace ombrel::archive {

// Registers the archive page ("/archive") with the shell's screens.
void registerArchiveScreen();

}  // namespace ombrel::archive
