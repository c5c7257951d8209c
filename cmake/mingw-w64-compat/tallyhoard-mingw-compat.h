#pragma once

// Included first in every file of the MinGW cross-build (and only there). The headers
// beside this one stand in front of mingw-w64's own of the same name: each includes the
// original and adds what mingw-w64 12 lacks of the Windows SDK, written from the public
// Windows SDK documentation.

#if defined (__MINGW32__)

 // _get_tzname is a UCRT function; msvcrt.dll, which MinGW links, has the _tzname array
 // it reads instead. Same contract as the documented function.
 #include <errno.h>
 #include <string.h>
 #include <time.h>

 static inline errno_t tallyhoard_get_tzname (size_t* length, char* buffer, size_t size, int index)
 {
     if (! length || (! buffer && size != 0) || index < 0 || index > 1)
         return EINVAL;

     const char* const name = _tzname[index];
     *length = strlen (name) + 1;

     if (! buffer)
         return 0;

     if (size < *length)
         return ERANGE;

     memcpy (buffer, name, *length);
     return 0;
 }

 #define _get_tzname tallyhoard_get_tzname

#endif
