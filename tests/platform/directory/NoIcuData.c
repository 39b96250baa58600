/* Preloaded by the directory tests in place of ICU's data library: a blob
   that is not ICU data, as a broken or stripped data library would give. The
   Unicode properties built into ICU's common library still answer; the
   confusables, compatibility forms and character names do not. */
#include <unicode/utypes.h>

const char U_ICUDATA_ENTRY_POINT[64] __attribute__((aligned(16))) = {0};
