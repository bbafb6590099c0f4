#pragma once
// A private root for the real package managers: the machine's root with the managers' layer laid
// over it and a throwaway writable layer on top, entered with pivot_root (Flatpak's bubblewrap
// refuses to start inside a plain chroot). Whatever a test installs, configures or removes there
// lands on the throwaway layer and never reaches the machine.
#include <string>
#include <vector>

namespace real_managers {

// Makes the calling process's root such a private root. It must run in a process with a mount
// namespace of its own (fixtures::isolated) and needs root. `layer` is copied onto a private tmpfs
// first (overlayfs refuses a lower layer that lies inside another one, and the machine's root holds
// the cache). Inside, /proc, /sys and /dev are the machine's, /tmp and /run are fresh tmpfs, and
// the directories in `kept` (the source and build trees, the cache) and the fixtures' scratch
// directory are the machine's own, so that what is written there stays. Throws std::runtime_error
// on failure.
void enter_private_root(const std::string& layer, const std::vector<std::string>& kept);

}  // namespace real_managers
