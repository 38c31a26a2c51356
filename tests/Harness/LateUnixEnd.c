/* Preloaded into a run's processes by the tests of the run: a program's
 * Unix side, once the program has ended on the Windows side, does not end
 * (as when the renderer's GL driver threads are slow to end on a busy
 * machine), so that Wine's server kills it a moment later. Its exit
 * handlers run after the Windows side has ended; this one holds the process
 * there, and first adds the program's file name as a line to the file named
 * by TW_LATE_UNIX_END_MARK, so that the test knows the case arose. Only the
 * Wine processes of the programs named in TW_LATE_UNIX_END_PROGRAMS (file
 * names separated by ':', which no Windows file name holds; the renderer
 * when unset) are held: those whose first argument is a path of one. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The file name of a Unix or Windows path. */
static const char* file_name(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

static int is_listed(const char* name, const char* list)
{
    size_t length = strlen(name);
    while (length)
    {
        const char* end = strchr(list, ':');
        size_t entry = end ? (size_t)(end - list) : strlen(list);
        if (entry == length && strncmp(list, name, length) == 0)
            return 1;
        if (!end)
            break;
        list = end + 1;
    }
    return 0;
}

__attribute__((destructor)) static void hold_the_unix_end(void)
{
    char first[4096] = {0};
    int fd = open("/proc/self/cmdline", O_RDONLY);
    if (fd < 0)
        return;
    ssize_t got = read(fd, first, sizeof(first) - 2);
    close(fd);
    const char* programs = getenv("TW_LATE_UNIX_END_PROGRAMS");
    if (!programs || !*programs)
        programs = "Tickwell 3D Screensaver.exe";
    char* name = (char*)file_name(first);
    if (got <= 0 || !is_listed(name, programs))
        return;
    const char* mark = getenv("TW_LATE_UNIX_END_MARK");
    int out = mark ? open(mark, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    if (out >= 0)
    {
        size_t length = strlen(name);
        name[length] = '\n';
        ssize_t written = write(out, name, length + 1);
        (void)written;
        close(out);
    }
    for (;;)
        pause();
}
