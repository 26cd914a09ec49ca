// A row whose text is gone is told by the kind of its read error, not by the error's words.

#include "entries/open_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::entries {
namespace {

TEST(TextGone, IsToldByTheErrorsKind) {
    struct Case {
        std::string name;
        base::Error error;
        bool gone;
    };
    const std::vector<Case> cases = {
        {"the read of a gone text", text_gone_error(), true},
        {"the same kind in other words", base::make_error("gone", base::ErrorKind::TextGone), true},
        {"a plain error in the same words", base::make_error(text_gone_error().message), false},
        {"a file error", base::make_error("No such file or directory (os error 2)"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_text_gone(c.error), c.gone) << c.name;
    // The page shows these words.
    EXPECT_EQ(text_gone_error().message, "text no longer in the file");
}

}  // namespace
}  // namespace trawlex::entries
