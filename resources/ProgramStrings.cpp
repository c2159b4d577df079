// The program's title and the system menu's About item.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"

KOBU_RESOURCE(KobuRegisterStrings, std::vector<KobuStringEntry>{
                                       {IDS_ABOUTBOX, "&About KOBU..."},
                                       {IDS_APP_TITLE, "KOBU Pro 7"},
                                   });
