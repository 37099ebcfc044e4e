/* A second translation unit holding every generated header of the fixture
 * scenes, so that each program also links two units that include them. */
#include "all_headers.h"

int qenc_fixture_unit_linked(void);
int qenc_fixture_unit_linked(void) { return 1; }
