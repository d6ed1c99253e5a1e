// Linux only: what the kernel's mount table says of the mount that holds a board file.
#pragma once

#include <string_view>

// The type of the mount with this id in the text of /proc/self/mountinfo (one line per mount,
// the id its first field), or empty where no line has that id.
std::string_view MountTypeIn(std::string_view mountinfo, std::string_view id);

// Whether a mount of this type puts writes in the wrong place in a file (fusefat, under either
// of the types it mounts as).
bool MisplacesWrites(std::string_view mountType);
