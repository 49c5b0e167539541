/*
 * Makes httpAnswer the function that this fuzz target runs.
 */
#include "FuzzEntries.h"

VANTREL_FUZZ_TARGET(vantrel::fuzz::httpAnswer)
