#pragma once
// Runs the real qenc executable and captures what it prints.

#include <string>
#include <vector>

namespace qenc::test {

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

ProcessResult run_qenc(const std::vector<std::string>& args, const std::string& stdin_text = "");

}  // namespace qenc::test
