// ValueSeeds DIR: writes a saved state for every row of the value-text table into DIR, for the
// fuzzers to start from.
#include "StateValueTexts.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ValueSeeds DIR\n";
        return 2;
    }

    const std::filesystem::path folder (argv[1]);
    std::filesystem::create_directories (folder);
    int index = 0;
    for (const auto& row : stateValueTexts())
    {
        const auto blob = stateBlobWithValue (row.text);
        std::ofstream out (folder / ("value-" + std::to_string (index++)), std::ios::binary | std::ios::trunc);
        out.write (blob.data(), (std::streamsize) blob.size());
        if (! out)
        {
            std::cerr << "cannot write into " << folder << '\n';
            return 1;
        }
    }
    return 0;
}
