// JUCE includes Windows' DbgHelp header by its Windows SDK spelling; mingw-w64's is lower case,
// and Linux file systems tell the two apart.
#pragma once
#include <dbghelp.h>
