// The library's two exports: the framework's, around the module's own code.
#include "SEExports.h"
#include "library.h"

SE_MODULE_EXPORTS(tamsel::DescribeModule, tamsel::MakeInstance)
