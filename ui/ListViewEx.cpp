// List views of the client.
#include "ui/ListViewEx.h"

ListViewEx* ListViewEx::create() {
    auto* view = new ListViewEx();
    view->autorelease();
    return view;
}
