// The client's list view: the engine's list view as it is, under the client's own type name.
#pragma once

#include "engine/widgets/ListView.h"

class ListViewEx : public engine::ListView {
public:
    static ListViewEx* create();

protected:
    ListViewEx() = default;
};
