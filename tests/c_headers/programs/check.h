/* The one check macro of the test programs: a failed check is printed and
 * counted, and main returns the count. */
#ifndef QENC_C_CHECK_H
#define QENC_C_CHECK_H

#include <stdio.h>

static int check_failures;

#define CHECK(cond)                                                                      \
    do {                                                                                 \
        if (!(cond)) {                                                                   \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);     \
            ++check_failures;                                                            \
        }                                                                                \
    } while (0)

#endif
