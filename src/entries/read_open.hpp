#pragma once
// Opening an indexed file to read its entries back (read-back and search). Tests can make these
// opens fail, as they would at the descriptor limit, without bringing the process there.

#include <string>

namespace trawlex::entries {

// ::open(path, O_RDONLY | O_CLOEXEC): a descriptor, or -1 with errno set.
int open_for_read_back(const char* path);

// While one lives, open_for_read_back of `path` (of every path when empty) fails with `errnum`.
// For tests; the newest failure made for a path wins.
class ReadBackOpenFailure {
public:
    ReadBackOpenFailure(std::string path, int errnum);
    ~ReadBackOpenFailure();
    ReadBackOpenFailure(const ReadBackOpenFailure&) = delete;
    ReadBackOpenFailure& operator=(const ReadBackOpenFailure&) = delete;

private:
    std::string path_;
    int errnum_;
};

}  // namespace trawlex::entries
