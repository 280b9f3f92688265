#include <cstring>

#include "screen/ScreenImages.h"

const NamedScreenImage ScreenImageList[5] = {
    {"BrowserScreen", "browser", &BrowserScreen},          {"HelpScreen", "help", &HelpScreen},
    {"TypeSelectScreen", "typeselect", &TypeSelectScreen}, {"TitleScreen", "title", &TitleScreen},
    {"ExitScreen", "exit", &ExitScreen},
};

const NamedScreenImage* FindScreenImage(const char* name)
{
    for (const NamedScreenImage& named : ScreenImageList)
        if (std::strcmp(name, named.name) == 0 || std::strcmp(name, named.short_name) == 0) return &named;
    return nullptr;
}
