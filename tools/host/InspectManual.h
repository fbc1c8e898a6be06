#pragma once

#include "CommandManual.h"

// nuvlox-inspect's manual: its --help text and its man page.
const CommandManual& inspectManual();
