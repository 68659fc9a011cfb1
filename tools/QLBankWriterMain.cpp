// ql_bank_writer: writes the demo bank file from patches built with the system's own writers.

#include <iostream>
#include <string>
#include <vector>

#include "tools/QLBankWriter.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    return quorlane::QLBankWriter::runCommandLine(args, std::cout, std::cerr);
}
