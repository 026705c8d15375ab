/* Loaded into tarnwick-host with LD_PRELOAD: the file action that puts the
   plugin's standard output on its standard error fails as it would for
   want of memory, so that the host's handling of a failed spawn set-up
   can be seen. */
#include <errno.h>
#include <spawn.h>

int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd, int newfd) {
  (void)actions;
  (void)fd;
  (void)newfd;
  return ENOMEM;
}
