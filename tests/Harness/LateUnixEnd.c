/* Preloaded into a run's processes by the run-stop test: the renderer's
 * Unix side, once the program has ended on the Windows side, does not end
 * (as when the GL driver's threads are slow to end on a busy machine), so
 * that Wine's server kills it a moment later. Its exit handlers run after
 * the Windows side has ended; this one holds the process there, and first
 * creates the file named by TW_LATE_UNIX_END_MARK, so that the test knows
 * the case arose. Only the renderer's Wine process is held: it is the one
 * whose first argument is the program's Windows path. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((destructor)) static void hold_the_unix_end(void)
{
    char first[4096] = {0};
    int fd = open("/proc/self/cmdline", O_RDONLY);
    if (fd < 0)
        return;
    ssize_t got = read(fd, first, sizeof(first) - 1);
    close(fd);
    const char* program = "Tickwell 3D Screensaver.exe";
    size_t length = strlen(first), tail = strlen(program);
    if (got <= 0 || length < tail || strcmp(first + length - tail, program) != 0)
        return;
    const char* mark = getenv("TW_LATE_UNIX_END_MARK");
    if (mark)
        close(open(mark, O_WRONLY | O_CREAT, 0644));
    for (;;)
        pause();
}
