// The filter names now live in the data folder's layout table.
#ifndef BRINDLEVAR_APP_FILTER_NAMES_H
#define BRINDLEVAR_APP_FILTER_NAMES_H
#include "design/data_layout.h"
#endif  // BRINDLEVAR_APP_FILTER_NAMES_H
