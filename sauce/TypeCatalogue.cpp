#include "sauce/TypeCatalogue.h"

#include <string>

#include "platform/RunTime.h"
#include "platform/TextScreen.h"
#include "screen/Screen.h"
#include "screen/ScreenImages.h"

std::array<PString<30>, TypeCount> TypeCatalogue;

namespace {

struct TypeRow {
    const char* name;  // as shown; two are longer than a slot and lose their last character
    FileTypeBytes bytes;
};

// DataType by category (none 0, character 1, graphics 2, vector 3, sound 4, BIN 5, XBIN 6, archive 7,
// executable 8); FileType counts within the category. The spacing of the names is part of them.
constexpr TypeRow TypeTable[TypeCount] = {
    {"NONE - Undefined", {0, 0}},
    {"Character - ASCII", {1, 0}},
    {"Character - ANSi", {1, 1}},
    {"Character - ANSiMation", {1, 2}},
    {"Character - RIP", {1, 3}},
    {"Character - PCBoard", {1, 4}},
    {"Character - AVATAR", {1, 5}},
    {"Character - HTML", {1, 6}},
    {"Character - SourceCode", {1, 7}},
    {"Graphics  - GIF", {2, 0}},
    {"Graphics  - PCX", {2, 1}},
    {"Graphics  - DeluxePaint_LBM/IFF", {2, 2}},
    {"Graphics  - Targa", {2, 3}},
    {"Graphics  - FLI", {2, 4}},
    {"Graphics  - FLC", {2, 5}},
    {"Graphics  - Window_Bitmap", {2, 6}},
    {"Graphics  - GL_Animation", {2, 7}},
    {"Graphics  - DL_Animation", {2, 8}},
    {"Graphics  - Wordperfect_Bitmap", {2, 9}},
    {"Graphics  - PNG", {2, 10}},
    {"Graphics  - JPeG", {2, 11}},
    {"Graphics  - MPeG", {2, 12}},
    {"Graphics  - AVI", {2, 13}},
    {"Vector    - AutoCAD_DXF", {3, 0}},
    {"Vector    - AutoCAD_DWG", {3, 1}},
    {"Vector    - DrawPerfect", {3, 2}},
    {"Vector    - 3DStudio", {3, 3}},
    {"Sound     - MOD", {4, 0}},
    {"Sound     - 669", {4, 1}},
    {"Sound     - ScreamTracker_STM", {4, 2}},
    {"Sound     - ScreamTracker_3", {4, 3}},
    {"Sound     - MTM", {4, 4}},
    {"Sound     - FAR", {4, 5}},
    {"Sound     - UltraTracker", {4, 6}},
    {"Sound     - AMF", {4, 7}},
    {"Sound     - DMF", {4, 8}},
    {"Sound     - OKT", {4, 9}},
    {"Sound     - AdLib_ROL", {4, 10}},
    {"Sound     - SoundBlaster_CMF", {4, 11}},
    {"Sound     - MIDI", {4, 12}},
    {"Sound     - SADT", {4, 13}},
    {"Sound     - SoundBlaster_VOC", {4, 14}},
    {"Sound     - Windows_WAV", {4, 15}},
    {"Sound     - 8Bit_Sample", {4, 16}},
    {"Sound     - 8Bit_Sample_Stereo", {4, 17}},
    {"Sound     - 16Bit_Sample", {4, 18}},
    {"Sound     - 16Bit_Sample_Stereo", {4, 19}},
    {"Sound     - 8Bit_Patch", {4, 20}},
    {"Sound     - 16Bit_Patch", {4, 21}},
    {"Sound     - FastTracker2_XM", {4, 22}},
    {"Sound     - HSC", {4, 23}},
    {"Sound     - ImpulseTracker_IT", {4, 24}},
    {"BIN       - BIN", {5, 0}},
    {"XBIN      - XBIN", {6, 0}},
    {"Archive   - PKZIP", {7, 0}},
    {"Archive    - ARJ", {7, 1}},
    {"Archive    - LHA", {7, 2}},
    {"Archive    - ARC", {7, 3}},
    {"Archive    - TAR", {7, 4}},
    {"Archive    - ZOO", {7, 5}},
    {"Archive    - RAR", {7, 6}},
    {"Archive    - UC2", {7, 7}},
    {"Archive    - PAK", {7, 8}},
    {"Archive    - SQZ", {7, 9}},
    {"Executable - Executable", {8, 0}},
};

// The current entry and the 22 below it.
constexpr int16_t PageStep = 23;
constexpr unsigned FadeStepMs = 10;

}  // namespace

void FillTypeCatalogue()
{
    for (int16_t position = 1; position <= TypeCount; ++position)
        TypeCatalogue[CheckIndex(position, TypeCount)].Assign(TypeTable[CheckIndex(position, TypeCount)].name);
}

const PString<30>& TypeName(int16_t position) { return TypeCatalogue[CheckIndex(position, TypeCount)]; }

FileTypeBytes TypeOfPosition(int16_t position) { return TypeTable[CheckIndex(position, TypeCount)].bytes; }

void MoveTypeCursor(int16_t& position, uint8_t code)
{
    if (code == command::Up && position > 1) position = static_cast<int16_t>(position - 1);
    if (code == command::Down && position < TypeCount) position = static_cast<int16_t>(position + 1);
    if (code == command::PgUp) position = position - PageStep > 1 ? static_cast<int16_t>(position - PageStep) : int16_t{1};
    if (code == command::PgDn)
        position = position + PageStep < TypeCount ? static_cast<int16_t>(position + PageStep) : TypeCount;
    if (code == command::Home && position > 1) position = 1;
    if (code == command::End && position < TypeCount) position = TypeCount;
}

void DrawTypeList(int16_t position)
{
    TextColor(15);
    // 33 wide: the list's 32 columns and the picture's first, which would otherwise touch the names.
    const std::string blank(33, ' ');
    for (int row = 1; row <= 25; ++row) {
        GotoXY(1, row);
        WriteText(blank);
    }
    GotoXY(1, 2);
    WriteLine(TypeName(position).View());
    TextColor(7);
    const int16_t last = position + PageStep <= TypeCount ? static_cast<int16_t>(position + PageStep - 1) : TypeCount;
    for (int16_t entry = static_cast<int16_t>(position + 1); entry <= last; ++entry) WriteLine(TypeName(entry).View());
}

int16_t SelectFileType()
{
    PaletteFadeOut(FadeStepMs);
    HideCursor();
    ClrScr();
    int16_t position = 1;
    ShowScreenImage(TypeSelectScreen);
    DrawTypeList(position);
    PaletteFadeIn(FadeStepMs);
    uint8_t code = 0;
    // Esc is not a way out: a type must be chosen once the fields are typed.
    do {
        FlushKeyboard();
        code = ReadCommandKey();
        MoveTypeCursor(position, code);
        DrawTypeList(position);
    } while (code != command::Enter);
    return position;
}
