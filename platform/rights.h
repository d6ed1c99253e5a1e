// Whose rights a run's file work uses: a root run never has more than the least trusted owner of the board it works on.
#pragma once

#include <cstdint>

#include "platform/fileerror.h"

// Where the process has root's rights, chooses them from the working directory (the node
// directory, reached by root's walk) and its SFNODE.DAT: root's own only where both, and the way
// to them, are root's and no other user may write them; else, for good, those of the directory's
// owner, or, where that is root, of SFNODE.DAT's owner (who chooses the systemPath), with that
// user's own groups. Descriptors already open (the terminal, the directories held) stay usable.
// Does nothing for any other user. Returns 0, an errno value of the change or of the look,
// Refusal::kWritableByOthers (a board all root's that others may write, which root does not work
// on), or the walk's refusal of the way the run came to the working directory.
FileError TakeRightsForBoard();

// The user who started the run (its real user id at start), and the one whose rights it works
// with (the same where it kept its own).
void UsersOfRun(uint32_t* startedBy, uint32_t* workingAs);

