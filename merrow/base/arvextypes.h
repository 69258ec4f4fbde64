// Basic types shared by every module of the class library.
// Platform-neutral: no system headers beyond the C library.
#pragma once

#include <stddef.h>

#ifndef _WINDEF_
#ifndef BOOL_DEFINED_ARVEX
#define BOOL_DEFINED_ARVEX
typedef int BOOL;
#endif
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// printf-style format checking for the log and formatting functions.
#if defined(__MINGW32__)
#define ARVEX_PRINTF(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#elif defined(__GNUC__)
#define ARVEX_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define ARVEX_PRINTF(fmt, first)
#endif
