/* Makes one call of rename() or unlink() in a program fail as a file system error would, or
   kills the program just before it as a crash would, so that a test can stop tallyhoard-names
   at each step of a change. Loaded with LD_PRELOAD; TALLYHOARD_FAULT=FUNCTION:N:ACTION picks
   the Nth call of FUNCTION (rename or unlink), ACTION fail (EIO) or kill (SIGKILL). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Whether this call is the one to fail; it does not return if it is the one to kill at. */
static int strikes (const char* function, int* calls)
{
    const char* fault = getenv ("TALLYHOARD_FAULT");
    char name[16], action[8];
    int at = 0;

    if (fault == NULL || sscanf (fault, "%15[^:]:%d:%7s", name, &at, action) != 3 || strcmp (name, function) != 0
        || ++*calls != at)
        return 0;

    if (strcmp (action, "kill") == 0)
        raise (SIGKILL);
    errno = EIO;
    return 1;
}

int rename (const char* from, const char* to)
{
    static int calls;
    int (*real) (const char*, const char*) = (int (*) (const char*, const char*)) dlsym (RTLD_NEXT, "rename");
    return strikes ("rename", &calls) ? -1 : real (from, to);
}

int unlink (const char* path)
{
    static int calls;
    int (*real) (const char*) = (int (*) (const char*)) dlsym (RTLD_NEXT, "unlink");
    return strikes ("unlink", &calls) ? -1 : real (path);
}
