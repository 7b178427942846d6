// The navigation interface's out-of-line destructor, so its vtable lives in one object file.
#include "app/shell/ScenceManagerBase.h"

ScenceManagerBase::~ScenceManagerBase() = default;
