// Quillet's entry: the usage text, or one batch over the current directory with a line per phase.
#include <cstdio>
#include <string>

#include "batch/Quillet.h"
#include "browser/Listing.h"
#include "platform/RunTime.h"

namespace {

// Each label goes out before its phase starts, so that a run-time error line follows the label of the
// phase that failed.
void BeginPhase(const char* label)
{
    std::fputs(label, stdout);
    std::fflush(stdout);
}

void EndPhase() { std::fputs("Done.\n", stdout); }

void WriteUsage()
{
    std::fputs("\n"
               "Usage: Quillet [/nosort]\n"
               "\n"
               "/nosort - Don`t sort the file list\n",
               stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // Only the first argument counts, compared exactly. "-h" and "--help" are there so that a user asking
    // for help the usual way never starts a batch that rewrites files.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "/?" || first == "-h" || first == "--help") {
        WriteUsage();
        Halt(0);
    }
    const bool sorted = first != "/nosort";

    BeginPhase("Reading File_ID.Diz               : ");
    ReadDizLines();
    EndPhase();

    BeginPhase("Reading Filenames                 : ");
    ListPlainFiles(sorted ? ListOrder::ByName : ListOrder::SearchOrder);
    EndPhase();

    if (sorted) {
        BeginPhase("Sorting Filenames                 : ");
        SortNames(FileNames, 1, FileCount);
        EndPhase();
    } else {
        std::fputs("Sorting Filenames                 : Skipped.\n", stdout);
    }

    BeginPhase("Write Sauce Descriptions to Files : ");
    WriteTitles();
    EndPhase();

    Halt(0);
}
