// Whose rights a run's file work uses: a run with root's rights works on a board with its owner's.
#pragma once

// Where the process has root's rights, takes the rights of the owner of the working directory
// (the node directory) for good: its user and group, and no supplementary groups, so that root's
// cron job reaches no file that the board's owner could not. Descriptors already open (the
// terminal, the directories held) stay usable. Does nothing for any other user, and nothing where
// the directory is root's own. Returns 0 or an errno value.
int TakeRightsOfWorkingDirectoryOwner();
